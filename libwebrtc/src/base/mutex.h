#ifndef LIBWEBRTC_SRC_BASE_MUTEX_H_
#define LIBWEBRTC_SRC_BASE_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace libwebrtc {

// A plain (non-recursive) mutex the thread-safety analysis knows: fields
// marked WEBRTC_GUARDED_BY(mutex) are checked against it at compile time.
class WEBRTC_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() WEBRTC_ACQUIRE() { mutex_.lock(); }
  bool tryLock() WEBRTC_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() WEBRTC_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope. A wait on a condition variable releases the
// mutex while it sleeps and holds it again when it returns, so the state the
// mutex guards may be read before and after a wait.
class WEBRTC_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) WEBRTC_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() WEBRTC_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <typename Clock, typename Duration>
  void waitUntil(std::condition_variable& condition,
                 std::chrono::time_point<Clock, Duration> deadline) {
    condition.wait_until(lock_, deadline);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_BASE_MUTEX_H_
