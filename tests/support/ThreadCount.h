#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace test_support {

// The threads of this process, as the kernel lists them.
inline int threadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  int count = 0;
  while (dirent* entry = ::readdir(tasks)) {
    count += entry->d_name[0] != '.' ? 1 : 0;
  }
  ::closedir(tasks);
  return count;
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

}  // namespace test_support
