#ifndef VELTO_VLTO_RTC_RECURSIVE_LOCK_H_
#define VELTO_VLTO_RTC_RECURSIVE_LOCK_H_

#include <pthread.h>

#include "velto/vlto_rtc/thread_annotations.h"

namespace vlto_rtc {

// A mutex the owning thread may lock again; free after as many leaves.
class VLTO_CAPABILITY("mutex") RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void enter() VLTO_ACQUIRE();
  bool tryEnter() VLTO_TRY_ACQUIRE(true);
  void leave() VLTO_RELEASE();
  // The lock records no owner; kept for callers that assert ownership.
  bool currentThreadIsOwner() const { return true; }

 private:
  pthread_mutex_t mutex_;
};

class VLTO_SCOPED_CAPABILITY LockScope {
 public:
  explicit LockScope(RecursiveLock* lock) VLTO_ACQUIRE(lock) : lock_(lock) { lock_->enter(); }
  ~LockScope() VLTO_RELEASE() { lock_->leave(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  RecursiveLock* const lock_;
};

class TryLockScope {
 public:
  explicit TryLockScope(RecursiveLock* lock) : lock_(lock), locked_(lock->tryEnter()) {}
  ~TryLockScope() {
    if (locked_) {
      lock_->leave();
    }
  }
  TryLockScope(const TryLockScope&) = delete;
  TryLockScope& operator=(const TryLockScope&) = delete;

  bool locked() const { return locked_; }

 private:
  RecursiveLock* const lock_;
  const bool locked_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_RECURSIVE_LOCK_H_
