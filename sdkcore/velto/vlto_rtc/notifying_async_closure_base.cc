/*
 * Links a closure to its calling thread and its invoker through their destruction signals. Either
 * signal clears callingThread_, and postCallback then does nothing. crit_ serializes cancelling
 * and posting.
 */
#include "velto/vlto_rtc/notifying_async_closure_base.h"

#include "velto/vlto_rtc/async_invoker.h"
#include "velto/vlto_rtc/fire_and_forget_async_closure.h"
#include "velto/vlto_rtc/ref_counted_object.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {

NotifyingAsyncClosureBase::NotifyingAsyncClosureBase(AsyncInvoker* invoker,
                                                     const Location& callbackPostedFrom,
                                                     Thread* callingThread)
    : invoker_(invoker), callbackPostedFrom_(callbackPostedFrom), callingThread_(callingThread) {
  callingThread_->signalQueueDestroyed().attach(this, &NotifyingAsyncClosureBase::dropCallback);
  invoker_->signalInvokerDestroyed().attach(this, &NotifyingAsyncClosureBase::dropCallback);
}

NotifyingAsyncClosureBase::~NotifyingAsyncClosureBase() {
  // Disconnects while crit_ and callback_ still exist; the has_slots base is destroyed after them,
  // so a later signal could reach dead members.
  drop_all_senders();
}

void NotifyingAsyncClosureBase::setCallback(const Callback0<void>& callback) {
  LockScope lock(&crit_);
  callback_ = callback;
}

void NotifyingAsyncClosureBase::postCallback() {
  // Held through postClosure, so a thread being destroyed waits in dropCallback until the post is
  // done.
  LockScope lock(&crit_);
  if (callingThread_ == nullptr || callback_.empty()) {
    return;
  }
  ScopedRefPtr<AsyncClosure> closure(
      new RefCountedObject<FireAndForgetAsyncClosure<Callback0<void>>>(callback_));
  invoker_->postClosure(callbackPostedFrom_, callingThread_, closure, 0);
}

void NotifyingAsyncClosureBase::dropCallback() {
  LockScope lock(&crit_);
  callingThread_ = nullptr;
}

}  // namespace vlto_rtc
