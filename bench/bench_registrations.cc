// Client registrations with digest against kamailio on loopback. SIPp
// registers the same number of users against the same kamailio in the same
// run as the ceiling.
//
//   bench_registrations [N=2000] [WINDOW=200]
//
// Both keep WINDOW registrations under way until N users are registered
// (each: REGISTER, 401, REGISTER with credentials, 200). Printed: the
// registrations per second of each and their ratio; the heap the dialog
// layer holds per live registration (glibc's allocated bytes before and
// after, once the transactions have ended); and how many messages the
// dialog layer handled in ten idle seconds afterwards (timers only: with
// an hour's expiry, none) and how often the stack thread woke meanwhile
// (once or twice: 10 s after the last transaction ended, within these
// seconds, the thread gives back its recycled message memory).
//
// For a fair comparison SIPp and our process (a stack thread and the dialog
// layer's thread, as the product runs them) take turns on the same cores,
// kamailio has cores of its own (with one it is the limit for SIPp):
// BENCH_KAMAILIO_CORES (default 4,7), BENCH_SIPP_CORES and BENCH_DUM_CORES
// (default 5,6 each), lists such as "5,6" or "5-7".
//
// Under callgrind the counts start afresh when the registrations start and
// are written out (part "registrations") when the last one is answered, so
// the instructions per registration of both threads read straight off it:
//   valgrind --tool=callgrind bench_registrations 2000 200
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientRegistration.hxx"
#include "dum/ClientRegistrationHandler.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "rutil/Logger.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace {

using namespace resip;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Binds the calling thread, and the threads and processes it starts from
// then on, to the cores listed in the environment variable name (or
// fallback): "2", "3,4", "5-7".
void pinTo(const char* name, const char* fallback) {
  const char* list = std::getenv(name) != nullptr ? std::getenv(name) : fallback;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const char* p = list;
  while (*p != 0) {
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p) {
      break;  // not a number: keep what was read
    }
    long last = first;
    if (*end == '-') {
      last = std::strtol(end + 1, &end, 10);
    }
    for (long core = first; core >= 0 && core <= last && core < CPU_SETSIZE; ++core) {
      CPU_SET(static_cast<int>(core), &cores);
    }
    p = *end == ',' ? end + 1 : end;
  }
  if (::sched_setaffinity(0, sizeof(cores), &cores) != 0) {
    std::fprintf(stderr, "cannot bind to cores %s\n", list);
  }
}

// SIPp registering users sipp0 .. sipp<n-1>; returns the seconds it took,
// or a negative value when it failed.
double runSipp(const test::Kamailio& kamailio, int n, int window, double& cpu) {
  const std::string users = "/tmp/velto-bench-users-" + std::to_string(::getpid()) + ".csv";
  {
    std::ofstream out(users);
    out << "SEQUENTIAL\n";
    for (int i = 0; i < n; ++i) {
      out << "sipp" << i << ";[authentication username=sipp" << i
          << " password=" << test::Kamailio::password() << "]\n";
    }
  }
  const int port = test_support::freePort(test_support::PortUse::Udp);
  test_support::ChildProcess::Options options;
  options.workDir = "/tmp";
  const auto start = Clock::now();
  pinTo("BENCH_SIPP_CORES", "5,6");
  test_support::ChildProcess sipp({"sipp",
                                   "-sf",
                                   std::string(VELTO_BENCH_DATA_DIR) + "/register_users.xml",
                                   kamailio.hostPort(),
                                   "-i",
                                   "127.0.0.1",
                                   "-p",
                                   std::to_string(port),
                                   "-inf",
                                   users,
                                   "-r",
                                   "100000",
                                   "-rp",
                                   "1000",
                                   "-l",
                                   std::to_string(window),
                                   "-m",
                                   std::to_string(n),
                                   "-buff_size",
                                   "4194304",
                                   "-nostdin",
                                   "-timeout",
                                   "300",
                                   "-timeout_error"},
                                  options);
  pinTo("BENCH_DUM_CORES", "5,6");
  const int rc = sipp.waitForExit(300000);
  const double seconds = secondsSince(start);
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::remove(users.c_str());
  return rc == 0 ? seconds : -1;
}

class Registrations : public ClientRegistrationHandler {
 public:
  Registrations(DialogUsageManager& dum, std::vector<std::shared_ptr<UserProfile>>& profiles)
      : mDum(dum), mProfiles(profiles) {}

  void sendNext() {
    if (mNext < mProfiles.size()) {
      const auto& profile = mProfiles[mNext++];
      mDum.send(mDum.makeRegistration(profile->getDefaultFrom(), profile, 3600));
    }
  }

  void onSuccess(ClientRegistrationHandle, const SipMessage&) override {
    ++succeeded;
    sendNext();
  }
  void onRemoved(ClientRegistrationHandle, const SipMessage&) override {}
  int onRequestRetry(ClientRegistrationHandle, int, const SipMessage&) override { return 0; }
  void onFailure(ClientRegistrationHandle, const SipMessage&) override {
    ++failed;
    sendNext();
  }

  size_t succeeded = 0;
  size_t failed = 0;

 private:
  DialogUsageManager& mDum;
  std::vector<std::shared_ptr<UserProfile>>& mProfiles;
  size_t mNext = 0;
};

// The process's CPU seconds so far, in user space and in the kernel.
struct CpuSeconds {
  double user = 0;
  double system = 0;
};

CpuSeconds cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
          usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

// Context switches of the process's threads other than the calling one
// (the stack thread's wake-ups).
long otherThreadsSwitches() {
  long switches = 0;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        switches += std::atol(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return switches;
}

// Bytes allocated and not freed.
size_t heapInUse() {
  return ::mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int window = argc > 2 ? std::atoi(argv[2]) : 200;
  stackLogLevel = Log::Err;

  test::KamailioOptions options;
  options.qop = "";  // as SIPp answers
  options.children = 4;
  options.sharedMemoryMb = 1024;
  options.memoryManager = "tlsf";
  pinTo("BENCH_KAMAILIO_CORES", "4,7");
  test::Kamailio kamailio(options);
  pinTo("BENCH_DUM_CORES", "5,6");
  if (!kamailio.ready()) {
    std::fprintf(stderr, "kamailio did not start\n");
    return 1;
  }

  const bool sippFirst = std::getenv("BENCH_DUM_FIRST") == nullptr;
  double sippCpu = 0;
  double sippSeconds = sippFirst ? runSipp(kamailio, n, window, sippCpu) : 0;

  FdPollGrp pollGrp;
  EventThreadInterruptor interruptor(pollGrp);
  SipStack stack(nullptr, pollGrp, &interruptor);
  auto dum = std::make_unique<DialogUsageManager>(stack);
  Transport* transport = stack.addTransport(UDP, 0, V4, SipStack::StunDisabled, "127.0.0.1");
  transport->setRcvBufLen(4 * 1024 * 1024);
  EventStackThread thread(stack, interruptor, pollGrp);
  thread.run();
  dum->setClientAuthManager(std::make_unique<ClientAuthManager>());

  std::vector<std::shared_ptr<UserProfile>> profiles;
  for (int i = 0; i < n; ++i) {
    auto profile = std::make_shared<UserProfile>(dum->getMasterProfile());
    profile->setDefaultFrom(NameAddr(Data("<sip:dum" + std::to_string(i) + "@127.0.0.1>")));
    profile->setDigestCredential(Data(kamailio.hostPort()), Data("dum" + std::to_string(i)),
                                 test::Kamailio::password());
    profile->setOutboundProxy(Uri(Data("sip:" + kamailio.hostPort())));
    profiles.push_back(std::move(profile));
  }
  Registrations registrations(*dum, profiles);
  dum->setClientRegistrationHandler(&registrations);

  const size_t heapBefore = heapInUse();
  const CpuSeconds cpuBefore = cpuSeconds();
  CALLGRIND_ZERO_STATS;
  const auto start = Clock::now();
  for (int i = 0; i < window; ++i) {
    registrations.sendNext();
  }
  while (registrations.succeeded + registrations.failed < static_cast<size_t>(n) &&
         secondsSince(start) < 300) {
    dum->process(10);
  }
  const double dumSeconds = secondsSince(start);
  CALLGRIND_DUMP_STATS_AT("registrations");
  const CpuSeconds cpuAfter = cpuSeconds();
  const double dumUser = cpuAfter.user - cpuBefore.user;
  const double dumSystem = cpuAfter.system - cpuBefore.system;
  const double dumCpu = dumUser + dumSystem;
  if (!sippFirst) {
    sippSeconds = runSipp(kamailio, n, window, sippCpu);
  }
  if (sippSeconds < 0) {
    std::fprintf(stderr, "SIPp failed\n");
    return 1;
  }

  // The client transactions end after Timer K (T4, five seconds).
  const auto settle = Clock::now();
  while (secondsSince(settle) < 6) {
    dum->process(50);
  }
  const size_t heapAfter = heapInUse();

  int idleMessages = 0;
  const long switchesBefore = otherThreadsSwitches();
  const auto idle = Clock::now();
  while (secondsSince(idle) < 10) {
    idleMessages += dum->process(100) ? 1 : 0;
  }
  const long stackWakeUps = otherThreadsSwitches() - switchesBefore;

  const double sippRate = n / sippSeconds;
  const double dumRate = registrations.succeeded / dumSeconds;
  std::printf("registrations=%d window=%d\n", n, window);
  std::printf("sipp: %.2f s, %.0f registrations/s, CPU %.0f us per registration\n", sippSeconds,
              sippRate, sippCpu * 1e6 / n);
  std::printf("dum:  %.2f s, %.0f registrations/s (%zu failed), ratio to sipp %.2f\n", dumSeconds,
              dumRate, registrations.failed, dumRate / sippRate);
  std::printf("dum CPU (both threads): %.2f s, %.0f us per registration (%.0f user, %.0f kernel)\n",
              dumCpu, dumCpu * 1e6 / static_cast<double>(n), dumUser * 1e6 / static_cast<double>(n),
              dumSystem * 1e6 / static_cast<double>(n));
  std::printf("heap per live registration: %.0f bytes\n",
              (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) /
                  static_cast<double>(registrations.succeeded));
  std::printf("messages handled in 10 idle seconds: %d\n", idleMessages);
  std::printf("stack thread wake-ups in those seconds: %ld\n", stackWakeUps);

  dum->forceShutdown(nullptr);
  thread.shutdown();
  thread.join();
  dum.reset();
  return 0;
}
