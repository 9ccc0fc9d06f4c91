#pragma once

#include <sched.h>

#include <functional>
#include <initializer_list>
#include <vector>

// A host that runs a UAS at these rates gives each of its threads a core;
// left to the scheduler, the stack thread and the thread behind it sometimes
// share one and each message waits on the other thread.
namespace bench {

// The cores this process may run on, in order.
inline std::vector<int> allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) {
    return cores;
  }
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &set)) {
      cores.push_back(core);
    }
  }
  return cores;
}

inline void pinCallingThread(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  ::sched_setaffinity(0, sizeof(set), &set);
}

// Pins the calling thread to the cores; the threads and processes it starts
// afterwards inherit them.
inline void pinCallingThreadTo(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : cores) {
    CPU_SET(core, &set);
  }
  ::sched_setaffinity(0, sizeof(set), &set);
}

// Runs each start with the calling thread pinned to the next allowed core, so
// that a thread a start creates inherits that core, and the calling thread
// ends on the last start's core. Nothing is pinned when the process may use
// fewer cores than there are starts.
inline void startOnOwnCores(std::initializer_list<std::function<void()>> starts) {
  const std::vector<int> cores = allowedCores();
  const bool pin = cores.size() >= starts.size();
  size_t next = 0;
  for (const auto& start : starts) {
    if (pin) {
      pinCallingThread(cores[next++]);
    }
    start();
  }
}

}  // namespace bench
