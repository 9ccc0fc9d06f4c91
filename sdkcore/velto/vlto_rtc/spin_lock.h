#ifndef VELTO_VLTO_RTC_SPIN_LOCK_H_
#define VELTO_VLTO_RTC_SPIN_LOCK_H_

#include <atomic>

namespace vlto_rtc {

// A lock that yields while taken; for very short sections only.
class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  void unlock();

 private:
  std::atomic<int> locked_{0};
};

class SpinLockScope {
 public:
  explicit SpinLockScope(SpinLock* lock) : lock_(lock) { lock_->lock(); }
  ~SpinLockScope() { lock_->unlock(); }
  SpinLockScope(const SpinLockScope&) = delete;
  SpinLockScope& operator=(const SpinLockScope&) = delete;

 private:
  SpinLock* const lock_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SPIN_LOCK_H_
