/*
 * Lets sharers overlap while an exclusive holder runs alone, with scope classes that pair each
 * lock with its unlock. Sharers pass briefly through the exclusive lock to be counted; an
 * exclusive holder keeps that lock and waits for the count to drain. A thread that holds a share
 * must not ask for exclusive access, since it would wait for itself.
 */
#ifndef VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_
#define VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_

#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/recursive_lock.h"

namespace vlto_rtc {

// Any number of sharers or one exclusive holder. A waiting exclusive holder
// keeps new sharers out, so it cannot starve.
class VLTO_CAPABILITY("shared lock") SharedOrExclusiveLock {
 public:
  SharedOrExclusiveLock();
  SharedOrExclusiveLock(const SharedOrExclusiveLock&) = delete;
  SharedOrExclusiveLock& operator=(const SharedOrExclusiveLock&) = delete;

  void lockExclusive() VLTO_ACQUIRE();
  void unlockExclusive() VLTO_RELEASE();
  void lockShared() VLTO_ACQUIRE_SHARED();
  void unlockShared() VLTO_RELEASE_SHARED();

 private:
  // Taken before sharedLock_ when both are needed.
  RecursiveLock exclusiveLock_;
  RecursiveLock sharedLock_;
  // Reset by the first sharer and set by the last one.
  Event sharedCountIsZero_;
  int sharedCount_ VLTO_GUARDED_BY(sharedLock_);
};

class VLTO_SCOPED_CAPABILITY SharedScope {
 public:
  explicit SharedScope(SharedOrExclusiveLock* lock) VLTO_ACQUIRE_SHARED(lock) : lock_(lock) {
    lock_->lockShared();
  }
  ~SharedScope() VLTO_RELEASE() { lock_->unlockShared(); }
  SharedScope(const SharedScope&) = delete;
  SharedScope& operator=(const SharedScope&) = delete;

 private:
  SharedOrExclusiveLock* const lock_;
};

class VLTO_SCOPED_CAPABILITY ExclusiveScope {
 public:
  explicit ExclusiveScope(SharedOrExclusiveLock* lock) VLTO_ACQUIRE(lock) : lock_(lock) {
    lock_->lockExclusive();
  }
  ~ExclusiveScope() VLTO_RELEASE() { lock_->unlockExclusive(); }
  ExclusiveScope(const ExclusiveScope&) = delete;
  ExclusiveScope& operator=(const ExclusiveScope&) = delete;

 private:
  SharedOrExclusiveLock* const lock_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SHARED_OR_EXCLUSIVE_LOCK_H_
