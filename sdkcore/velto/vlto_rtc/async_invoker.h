#ifndef VELTO_VLTO_RTC_ASYNC_INVOKER_H_
#define VELTO_VLTO_RTC_ASYNC_INVOKER_H_

#include <atomic>
#include <cstdint>
#include <utility>

#include "velto/vlto_rtc/async_closure.h"
#include "velto/vlto_rtc/fire_and_forget_async_closure.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/ref_counted_object.h"
#include "velto/vlto_rtc/scoped_ref_ptr.h"
#include "velto/vlto_rtc/sigslot.h"

namespace vlto_rtc {

class Thread;

// Runs closures later on another Thread by posting them to itself there.
// Any thread may post; each closure runs on its target thread in that
// thread's dispatch order. Destroying the invoker drops every closure still
// queued without running it; it must not be destroyed while one of its
// closures runs on another thread.
class AsyncInvoker : public MessageHandler {
 public:
  AsyncInvoker() = default;
  ~AsyncInvoker() override;

  // Runs `functor` (copied) on `thread`.
  template <class FunctorT>
  void asyncInvoke(const Location& postedFrom, Thread* thread, FunctorT functor, uint32_t id = 0) {
    postClosure(postedFrom, thread, makeClosure(std::move(functor)), id);
  }
  template <class FunctorT>
  void asyncInvokeDelayed(const Location& postedFrom, Thread* thread, FunctorT functor, int delayMs,
                          uint32_t id = 0) {
    postClosureDelayed(postedFrom, thread, makeClosure(std::move(functor)), delayMs, id);
  }

  void postClosure(const Location& postedFrom, Thread* thread,
                   const ScopedRefPtr<AsyncClosure>& closure, uint32_t id);
  void postClosureDelayed(const Location& postedFrom, Thread* thread,
                          const ScopedRefPtr<AsyncClosure>& closure, int delayMs, uint32_t id);

  // Runs at once, on `thread`, every closure of this invoker still pending
  // there with `id` (AnyMessageId: all); returns when they have run.
  void Flush(Thread* thread, uint32_t id = AnyMessageId);

  // Fired from the destructor, before the pending closures are dropped.
  sigslot::signal0<>& signalInvokerDestroyed() { return signalInvokerDestroyed_; }

  void OnMessage(Message* message) override;

 private:
  template <class FunctorT>
  static ScopedRefPtr<AsyncClosure> makeClosure(FunctorT functor) {
    return ScopedRefPtr<AsyncClosure>(
        new RefCountedObject<FireAndForgetAsyncClosure<FunctorT>>(std::move(functor)));
  }

  sigslot::signal0<> signalInvokerDestroyed_;
  // Read by posting threads while the destructor sets it.
  std::atomic<bool> destroying_{false};
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_ASYNC_INVOKER_H_
