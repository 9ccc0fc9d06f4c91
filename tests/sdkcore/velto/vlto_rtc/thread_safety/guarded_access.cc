// Compiled by ctest with clang's -Wthread-safety -Werror, not linked: with
// VLTO_BREAK_GUARD defined it touches guarded state unguarded and must fail
// to compile, which shows that the analysis gate catches it; without, it
// must compile.

#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/recursive_lock.h"
#include "velto/vlto_rtc/thread_checker.h"

namespace {

class Counter {
 public:
  void addUnderLock() {
    vlto_rtc::MutexLock lock(mutex_);
    ++locked_;
  }
  void addOnOwnThread() {
    VLTO_DCHECK_RUN_ON(&thread_);
    ++owned_;
  }
  void addUnderRecursiveLock() {
    vlto_rtc::LockScope lock(&recursive_);
    ++shared_;
  }
#ifdef VLTO_BREAK_GUARD
  void addWithoutLock() {
    ++locked_;
  }
  void addFromAnyThread() {
    ++owned_;
  }
  void addWithoutRecursiveLock() {
    ++shared_;
  }
#endif

 private:
  vlto_rtc::Mutex mutex_;
  int locked_ VLTO_GUARDED_BY(mutex_) = 0;
  vlto_rtc::ThreadChecker thread_;
  int owned_ VLTO_GUARDED_BY(thread_) = 0;
  vlto_rtc::RecursiveLock recursive_;
  int shared_ VLTO_GUARDED_BY(recursive_) = 0;
};

}  // namespace

void useCounter() {
  Counter counter;
  counter.addUnderLock();
  counter.addOnOwnThread();
  counter.addUnderRecursiveLock();
}
