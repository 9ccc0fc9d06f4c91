#ifndef VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_H_
#define VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_H_

#include <utility>

#include "velto/vlto_rtc/notifying_async_closure_base.h"

namespace vlto_rtc {

// Runs its work on the target thread, then posts `callback` to the calling
// thread (see NotifyingAsyncClosureBase).
template <class FunctorT>
class NotifyingAsyncClosure : public NotifyingAsyncClosureBase {
 public:
  NotifyingAsyncClosure(AsyncInvoker* invoker, const Location& callbackPostedFrom,
                        Thread* callingThread, FunctorT work, const Callback0<void>& callback)
      : NotifyingAsyncClosureBase(invoker, callbackPostedFrom, callingThread),
        work_(std::move(work)) {
    setCallback(callback);
  }

  void run() override {
    work_();
    postCallback();
  }

 private:
  FunctorT work_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_H_
