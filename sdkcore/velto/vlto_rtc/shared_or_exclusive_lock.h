#ifndef VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_
#define VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_

#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/recursive_lock.h"

namespace vlto_rtc {

// Any number of sharers or one exclusive holder. A waiting exclusive holder
// keeps new sharers out, so it cannot starve.
class SharedOrExclusiveLock {
 public:
  SharedOrExclusiveLock();
  SharedOrExclusiveLock(const SharedOrExclusiveLock&) = delete;
  SharedOrExclusiveLock& operator=(const SharedOrExclusiveLock&) = delete;

  void lockExclusive();
  void unlockExclusive();
  void lockShared();
  void unlockShared();

 private:
  RecursiveLock exclusiveLock_;
  RecursiveLock sharedLock_;
  Event sharedCountIsZero_;
  int sharedCount_;  // Guarded by sharedLock_.
};

class SharedScope {
 public:
  explicit SharedScope(SharedOrExclusiveLock* lock) : lock_(lock) { lock_->lockShared(); }
  ~SharedScope() { lock_->unlockShared(); }
  SharedScope(const SharedScope&) = delete;
  SharedScope& operator=(const SharedScope&) = delete;

 private:
  SharedOrExclusiveLock* const lock_;
};

class ExclusiveScope {
 public:
  explicit ExclusiveScope(SharedOrExclusiveLock* lock) : lock_(lock) { lock_->lockExclusive(); }
  ~ExclusiveScope() { lock_->unlockExclusive(); }
  ExclusiveScope(const ExclusiveScope&) = delete;
  ExclusiveScope& operator=(const ExclusiveScope&) = delete;

 private:
  SharedOrExclusiveLock* const lock_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_
