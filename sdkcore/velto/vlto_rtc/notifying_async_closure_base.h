#ifndef VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_BASE_H_
#define VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_BASE_H_

#include "velto/vlto_rtc/async_closure.h"
#include "velto/vlto_rtc/callback0.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/recursive_lock.h"
#include "velto/vlto_rtc/sigslot.h"

namespace vlto_rtc {

class AsyncInvoker;
class Thread;

// A closure that, after its work, posts a callback back to the thread that
// asked for the work, unless that thread or the invoker went away meanwhile.
class NotifyingAsyncClosureBase : public AsyncClosure, public sigslot::has_slots<> {
 public:
  ~NotifyingAsyncClosureBase() override;

 protected:
  // `invoker` and `callingThread` are not owned; their destruction cancels
  // the callback.
  NotifyingAsyncClosureBase(AsyncInvoker* invoker, const Location& callbackPostedFrom,
                            Thread* callingThread);

  void setCallback(const Callback0<void>& callback);
  // Posts the callback to the calling thread unless it was cancelled or is empty.
  void postCallback();

 private:
  void dropCallback();

  AsyncInvoker* const invoker_;
  const Location callbackPostedFrom_;
  Callback0<void> callback_ VLTO_GUARDED_BY(crit_);
  RecursiveLock crit_;
  Thread* callingThread_ VLTO_GUARDED_BY(crit_);  // Null once cancelled.
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_NOTIFYING_ASYNC_CLOSURE_BASE_H_
