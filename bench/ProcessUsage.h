#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// What a process (this one or a peer's) has used so far, read from /proc.
namespace bench {

struct ProcessUsage {
  double cpuSeconds = 0;  // user + system, every thread
  long residentKb = 0;    // VmRSS
  long switches = 0;      // voluntary + involuntary context switches
};

// A field of a /proc status file ("VmRSS:", ...) as a number; 0 when absent.
inline long statusField(const std::string& path, const std::string& name) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) {
      return std::stol(line.substr(name.size()));
    }
  }
  return 0;
}

// The context switches of every thread of the process but `skippedThread`
// (the process-wide status counts only its first thread's).
inline long contextSwitches(pid_t pid, pid_t skippedThread) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long switches = 0;
  DIR* dir = ::opendir(tasks.c_str());
  while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == std::to_string(skippedThread)) {
      continue;
    }
    const std::string status = tasks + "/" + tid + "/status";
    switches += statusField(status, "voluntary_ctxt_switches:") +
                statusField(status, "nonvoluntary_ctxt_switches:");
  }
  if (dir != nullptr) {
    ::closedir(dir);
  }
  return switches;
}

// User + system CPU of the whole process (fields 14 and 15 of its stat, in
// clock ticks).
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      ticks += std::stod(field);
    }
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The same in nanoseconds, from the process's CPU clock (every thread, the
// gone ones too): fine enough to compare figures a few ms/s apart over a
// window of seconds, where the ticks of /proc move in steps of 10 ms. 0 when
// the process is gone.
inline double preciseCpuSeconds(pid_t pid) {
  clockid_t clock = 0;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
    return 0;
  }
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

inline ProcessUsage usageOf(pid_t pid, pid_t skippedThread = 0) {
  ProcessUsage usage;
  usage.cpuSeconds = cpuSeconds(pid);
  usage.residentKb = statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
  usage.switches = contextSwitches(pid, skippedThread);
  return usage;
}

}  // namespace bench
