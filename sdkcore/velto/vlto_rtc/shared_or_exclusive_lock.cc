/*
 * Builds the shared and exclusive modes from two recursive locks, a sharer count and an event that
 * tells when the count is zero.
 */
#include "velto/vlto_rtc/shared_or_exclusive_lock.h"

namespace vlto_rtc {

SharedOrExclusiveLock::SharedOrExclusiveLock() : sharedCountIsZero_(true, true), sharedCount_(0) {}

void SharedOrExclusiveLock::lockExclusive() {
  exclusiveLock_.enter();
  sharedCountIsZero_.Wait(Event::kForever);
}

void SharedOrExclusiveLock::unlockExclusive() {
  exclusiveLock_.leave();
}

void SharedOrExclusiveLock::lockShared() {
  LockScope exclusive(&exclusiveLock_);
  LockScope shared(&sharedLock_);
  if (++sharedCount_ == 1) {
    sharedCountIsZero_.Reset();
  }
}

// Must not take exclusiveLock_: a waiting exclusive holder keeps it until the last sharer leaves
// here.
void SharedOrExclusiveLock::unlockShared() {
  LockScope shared(&sharedLock_);
  if (--sharedCount_ == 0) {
    sharedCountIsZero_.Set();
  }
}

}  // namespace vlto_rtc
