#ifndef TESTS_LIBWEBRTC_NOTICE_RECORDER_H_
#define TESTS_LIBWEBRTC_NOTICE_RECORDER_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace libwebrtc_test {

// Collects notices that library threads deliver, with the thread of each,
// and lets a test wait (bounded) until enough have arrived.
template <typename Notice>
class NoticeRecorder {
 public:
  void record(Notice notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(std::move(notice));
    threads_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
  }

  // True when at least `count` notices arrived within five seconds.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return notices_.size() >= count; });
  }

  std::vector<Notice> notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Notice> notices_;
  std::vector<std::thread::id> threads_;
};

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_NOTICE_RECORDER_H_
