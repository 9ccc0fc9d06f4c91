/*
 * Binds to the constructing thread and listens for its queue's destruction, which nulls thread_
 * under the lock that posting and flushing also take.
 */
#include "velto/vlto_rtc/guarded_async_invoker.h"

#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {

GuardedAsyncInvoker::GuardedAsyncInvoker() : thread_(Thread::Current()) {
  if (thread_ != nullptr) {
    thread_->signalQueueDestroyed().attach(this, &GuardedAsyncInvoker::onThreadGone);
  }
}

GuardedAsyncInvoker::~GuardedAsyncInvoker() = default;

bool GuardedAsyncInvoker::flushPending(uint32_t id) {
  // Held through the whole flush; being recursive, it lets closures run on this thread call back
  // in.
  LockScope lock(&crit_);
  if (thread_ == nullptr) {
    return false;
  }
  invoker_.Flush(thread_, id);
  return true;
}

void GuardedAsyncInvoker::onThreadGone() {
  LockScope lock(&crit_);
  thread_ = nullptr;
}

}  // namespace vlto_rtc
