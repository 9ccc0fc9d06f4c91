/*
 * Carries a closure to its target thread as the payload of a message whose handler is the invoker
 * itself, so dispatch there ends in OnMessage, which unpacks and runs it. The id travels with the
 * message and lets Flush pick out a subset. Once destroying_ is seen as set, posts and flushes do
 * nothing.
 */
#include "velto/vlto_rtc/async_invoker.h"

#include "velto/vlto_rtc/functor_message_handler.h"
#include "velto/vlto_rtc/logging.h"
#include "velto/vlto_rtc/message_queue_manager.h"
#include "velto/vlto_rtc/method_functor2.h"
#include "velto/vlto_rtc/scoped_ref_message_data.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {

AsyncInvoker::~AsyncInvoker() {
  // Set before the signal fires, so a post that reads the flag from here on, even from a slot, is
  // refused instead of queueing a message for a dying handler.
  destroying_.store(true);
  signalInvokerDestroyed_.fire();
  // Deleting the payloads drops the closures without running them.
  MessageQueueManager::clear(this);
}

void AsyncInvoker::postClosure(const Location& postedFrom, Thread* thread,
                               const ScopedRefPtr<AsyncClosure>& closure, uint32_t id) {
  if (destroying_.load()) {
    VLTO_RTC_LOG(kLogWarning, "Tried to invoke while destroying the invoker.");
    return;
  }
  thread->Post(postedFrom, this, id, new ScopedRefMessageData<AsyncClosure>(closure));
}

void AsyncInvoker::postClosureDelayed(const Location& postedFrom, Thread* thread,
                                      const ScopedRefPtr<AsyncClosure>& closure, int delayMs,
                                      uint32_t id) {
  if (destroying_.load()) {
    VLTO_RTC_LOG(kLogWarning, "Tried to invoke while destroying the invoker.");
    return;
  }
  thread->PostDelayed(postedFrom, delayMs, this, id,
                      new ScopedRefMessageData<AsyncClosure>(closure));
}

void AsyncInvoker::OnMessage(Message* message) {
  auto* data = static_cast<ScopedRefMessageData<AsyncClosure>*>(message->data);
  // Keeps the closure alive for its run after the payload is gone.
  ScopedRefPtr<AsyncClosure> closure = data->data();
  delete data;
  message->data = nullptr;
  closure->run();
}

void AsyncInvoker::Flush(Thread* thread, uint32_t id) {
  if (destroying_.load()) {
    return;
  }
  // The queue is cleared and the closures run on the target thread, so a caller elsewhere sends
  // this same call there and blocks until it returns.
  if (Thread::Current() != thread) {
    using FlushFunctor = MethodFunctor2<AsyncInvoker, void, Thread*, uint32_t>;
    FunctorMessageHandler<void, FlushFunctor> handler(
        FlushFunctor(this, &AsyncInvoker::Flush, thread, id));
    thread->invoke(Location("Flush", __FILE__ ":" VLTO_RTC_STRINGIFY(__LINE__)), &handler);
    return;
  }
  MessageList removed;
  thread->Clear(this, id, &removed);
  // Each message keeps its own handler, id and payload, so OnMessage frees the payload as in a
  // normal dispatch. Closures posted during this loop are not in `removed`.
  for (const Message& message : removed) {
    thread->Send(message.postedFrom, message.handler, message.id, message.data);
  }
}

}  // namespace vlto_rtc
