// Compiled by ctest with clang's -Wthread-safety -Werror, not linked: with
// WEBRTC_BREAK_GUARD defined it touches guarded state unguarded and must
// fail to compile, which shows that the analysis gate catches it; without,
// it must compile.

#include "base/mutex.h"
#include "base/thread_checker.h"

namespace {

class Counter {
 public:
  void addUnderLock() {
    libwebrtc::MutexLock lock(mutex_);
    ++locked_;
  }
  void addOnOwnThread() {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    ++owned_;
  }
#ifdef WEBRTC_BREAK_GUARD
  void addWithoutLock() {
    ++locked_;
  }
  void addFromAnyThread() {
    ++owned_;
  }
#endif

 private:
  libwebrtc::Mutex mutex_;
  int locked_ WEBRTC_GUARDED_BY(mutex_) = 0;
  libwebrtc::ThreadChecker thread_;
  int owned_ WEBRTC_GUARDED_BY(thread_) = 0;
};

}  // namespace

void useCounter() {
  Counter counter;
  counter.addUnderLock();
  counter.addOnOwnThread();
}
