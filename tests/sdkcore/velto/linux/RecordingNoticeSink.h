#ifndef VELTO_TESTS_LINUX_RECORDINGNOTICESINK_H
#define VELTO_TESTS_LINUX_RECORDINGNOTICESINK_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "velto/NetMonitor.h"

namespace Velto {

// Keeps every notice the monitor gives, from any thread.
class RecordingNoticeSink : public NetNoticeSink {
 public:
  struct Notice {
    std::string origin;
    bool added;
  };

  void onNetNotice(const vlto_rtc::Location& postedFrom, bool added) override {
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back({postedFrom.functionName(), added});
    arrived.notify_all();
  }

  std::vector<Notice> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return notices;
  }

  // Waits (at most five seconds) for a notice with `added` after the ones
  // already consumed, and consumes everything up to it.
  bool awaitNotice(bool added) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] {
      for (; consumed < notices.size(); ++consumed) {
        if (notices[consumed].added == added) {
          ++consumed;
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Notice> notices;  // guarded by mutex
  size_t consumed = 0;          // guarded by mutex
};

}  // namespace Velto

#endif
