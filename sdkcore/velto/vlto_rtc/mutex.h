#ifndef VELTO_VLTO_RTC_MUTEX_H_
#define VELTO_VLTO_RTC_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "velto/vlto_rtc/thread_annotations.h"

namespace vlto_rtc {

// A plain (non-recursive) mutex the thread-safety analysis knows: fields
// marked VLTO_GUARDED_BY(mutex) are checked against it at compile time.
class VLTO_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() VLTO_ACQUIRE() { mutex_.lock(); }
  bool tryLock() VLTO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() VLTO_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope. Waits on a condition variable release the
// mutex while they sleep and hold it again when they return, so the state
// the mutex guards may be read before and after a wait.
class VLTO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VLTO_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() VLTO_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate ready) {
    condition.wait(lock_, ready);
  }
  // False when the time ran out before ready() held.
  template <typename Rep, typename Period, typename Predicate>
  bool waitFor(std::condition_variable& condition, std::chrono::duration<Rep, Period> time,
               Predicate ready) {
    return condition.wait_for(lock_, time, ready);
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool waitUntil(std::condition_variable& condition,
                 std::chrono::time_point<Clock, Duration> deadline, Predicate ready) {
    return condition.wait_until(lock_, deadline, ready);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MUTEX_H_
