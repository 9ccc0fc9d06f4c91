#ifndef VELTO_VLTO_RTC_GUARDED_ASYNC_INVOKER_H_
#define VELTO_VLTO_RTC_GUARDED_ASYNC_INVOKER_H_

#include <cstdint>
#include <utility>

#include "velto/vlto_rtc/async_invoker.h"
#include "velto/vlto_rtc/recursive_lock.h"
#include "velto/vlto_rtc/sigslot.h"

namespace vlto_rtc {

class Thread;

// An async invoker bound to the thread that constructs it, which stops using
// that thread once it is destroyed. Construct it on a thread that has a
// current Thread; the thread's destruction and this object's must not run on
// two threads at once (the signal between them does not lock).
class GuardedAsyncInvoker : public sigslot::has_slots<> {
 public:
  GuardedAsyncInvoker();
  ~GuardedAsyncInvoker() override;

  // False when the thread is gone.
  template <class FunctorT>
  bool asyncInvoke(const Location& postedFrom, FunctorT functor, uint32_t id = 0) {
    LockScope lock(&crit_);
    if (thread_ == nullptr) {
      return false;
    }
    invoker_.asyncInvoke(postedFrom, thread_, std::move(functor), id);
    return true;
  }

  // Runs the pending closures with `id` now; false when the thread is gone.
  bool flushPending(uint32_t id = AnyMessageId);

 private:
  void onThreadGone();

  RecursiveLock crit_;
  Thread* thread_ VLTO_GUARDED_BY(crit_);  // Not owned; null once the thread is destroyed.
  AsyncInvoker invoker_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_GUARDED_ASYNC_INVOKER_H_
