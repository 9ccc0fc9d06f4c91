#pragma once

// The one way a test runs another program (a peer such as SIPp, dnsmasq or
// kamailio, or a tool such as nm): as a child that ends with the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A program run as a child of the test. Its standard input and error are
// /dev/null; its standard output too, unless captured for output(). It
// leads a process group of its own, so that the processes it starts
// (kamailio's workers) stop with it: the whole group is stopped (SIGTERM,
// then SIGKILL) when this object goes. The child is sent SIGTERM when the
// thread that started it ends (the test died or timed out), so no peer
// outlives its test. Start it from the thread that owns the object.
class ChildProcess {
 public:
  struct Options {
    // Where the child runs (empty: the test's directory); peers that write
    // files of their own (SIPp's logs) run in /tmp.
    std::string workDir;
    bool captureOutput = false;
    // No core file when it crashes (a peer that may crash while exiting,
    // such as baresip, would leave one in its directory).
    bool noCoreFile = false;
  };

  explicit ChildProcess(std::vector<std::string> args) : ChildProcess(std::move(args), Options()) {}
  ChildProcess(std::vector<std::string> args, const Options& options) {
    // Everything the child needs is made before the fork: it may only make
    // async-signal-safe calls until exec.
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (options.captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
      return;
    }
    const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
    const rlimit noCore{0, 0};
    mPid = ::fork();
    if (mPid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(pipeFds[1] >= 0 ? pipeFds[1] : devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      if (workDir != nullptr && ::chdir(workDir) != 0) {
        ::_exit(126);
      }
      if (options.noCoreFile) {
        ::setrlimit(RLIMIT_CORE, &noCore);
      }
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (mPid > 0) {
      // Also here, so that a stop() right after the fork reaches the group
      // (fails harmlessly once the child has run exec).
      ::setpgid(mPid, mPid);
    }
    if (pipeFds[1] >= 0) {
      ::close(pipeFds[1]);
    }
    mOutputFd = pipeFds[0];
  }
  ~ChildProcess() {
    stop();
    if (mOutputFd >= 0) {
      ::close(mOutputFd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return mPid > 0 || mExited; }
  pid_t pid() const { return mPid; }

  // The child stays unreaped (a zombie once it has ended) until stop(): its
  // process id, which is its group's, cannot be reused before the group is
  // stopped.
  bool alive() {
    siginfo_t info{};
    if (mPid > 0 && !mExited &&
        ::waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == mPid) {
      mExited = true;
      mExitCode = info.si_code == CLD_EXITED ? info.si_status : -1;
    }
    return mPid > 0 && !mExited;
  }

  // The child's exit code, or -1 when it did not end within ms or died by a
  // signal.
  int waitForExit(int ms) {
    for (int waited = 0; alive() && waited < ms; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return alive() || !mExited ? -1 : mExitCode;
  }

  // With captureOutput: what the child wrote to its standard output until it
  // closed it or ms passed.
  std::string output(int ms) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (mOutputFd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{mOutputFd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char buffer[4096];
      const ssize_t length = ::read(mOutputFd, buffer, sizeof(buffer));
      if (length <= 0) {
        break;
      }
      text.append(buffer, static_cast<size_t>(length));
    }
    return text;
  }

  // Stops the child and every process of its group: SIGTERM, up to two
  // seconds for the child to end, then SIGKILL for whatever is left (a
  // worker that outlived the child too). The group is signalled before the
  // child is reaped, while its id cannot belong to anyone else.
  void stop() {
    if (mPid <= 0) {
      return;
    }
    if (alive()) {
      ::kill(-mPid, SIGTERM);
      waitForExit(2000);
    }
    ::kill(-mPid, SIGKILL);
    int status = 0;
    ::waitpid(mPid, &status, 0);
    if (!mExited) {
      mExited = true;
      mExitCode = -1;
    }
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
  bool mExited = false;
  int mExitCode = -1;
  int mOutputFd = -1;
};

// Runs a program to its end (at most ms) and returns its standard output.
inline std::string runForOutput(std::vector<std::string> args, int ms = 10000) {
  ChildProcess::Options options;
  options.captureOutput = true;
  ChildProcess child(std::move(args), options);
  std::string text = child.output(ms);
  child.waitForExit(ms);
  return text;
}

}  // namespace test_support
