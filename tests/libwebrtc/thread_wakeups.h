#ifndef TESTS_LIBWEBRTC_THREAD_WAKEUPS_H_
#define TESTS_LIBWEBRTC_THREAD_WAKEUPS_H_

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace libwebrtc_test {

// The threads of this process, by their kernel ids.
inline std::set<std::string> threadIds() {
  std::set<std::string> ids;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') {
      ids.insert(entry->d_name);
    }
  }
  closedir(tasks);
  return ids;
}

// The threads there are before the library starts any. One thread is
// started and joined first: ThreadSanitizer starts a thread of its own
// along with a process's first one, and that one wakes by itself.
inline std::set<std::string> threadsBeforeTheLibrary() {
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

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_THREAD_WAKEUPS_H_
