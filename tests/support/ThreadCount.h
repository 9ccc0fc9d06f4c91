#pragma once

// The threads of this process as the kernel lists them: how many, and how
// often they have woken.

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace test_support {

// The threads of this process, by their kernel ids.
inline std::set<std::string> threadIds() {
  std::set<std::string> ids;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') {
      ids.insert(entry->d_name);
    }
  }
  ::closedir(tasks);
  return ids;
}

inline int threadCount() {
  return static_cast<int>(threadIds().size());
}

// The thread count once it is back at `expected`, or after `limit`: a joined
// thread leaves the kernel's list a moment after its join returned.
inline int threadCountSettledAt(int expected,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int count = threadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = threadCount();
  }
  return count;
}

// The threads there are before the code under test starts any, to leave
// out of wakeUps(). One thread is started and joined first: ThreadSanitizer
// starts a thread of its own along with a process's first one, and that one
// wakes by itself.
inline std::set<std::string> threadsBeforeTheCodeUnderTest() {
  std::thread([] {}).join();
  return threadIds();
}

// How often the threads not in `excluded` (those of the test itself, the
// sanitizer's) have been switched to so far: each wake-up counts.
inline uint64_t wakeUps(const std::set<std::string>& excluded) {
  uint64_t total = 0;
  for (const std::string& id : threadIds()) {
    if (excluded.count(id) > 0) {
      continue;
    }
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stoull(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

}  // namespace test_support
