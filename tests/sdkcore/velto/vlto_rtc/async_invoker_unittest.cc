/*
 * Exercises closures posted through AsyncInvoker, GuardedAsyncInvoker and NotifyingAsyncClosure,
 * above all what happens to them when the invoker or the thread goes away first. Several tests use
 * a Thread that is never started as a plain queue and empty it by hand with dispatchReady, so the
 * points where work is queued and where it runs are fixed. Two tests start a real thread, and one
 * of them parks it inside a gate handler so that later posts pile up. Shared-pointer use counts
 * show when a queued closure is destroyed, and run counters show whether it ran.
 */
#include "velto/vlto_rtc/async_invoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "test_support.h"
#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/functor_message_handler.h"
#include "velto/vlto_rtc/guarded_async_invoker.h"
#include "velto/vlto_rtc/notifying_async_closure.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::AsyncInvoker;
using vlto_rtc::Event;
using vlto_rtc::Message;
using vlto_rtc::Thread;

// Holds its thread's loop (so posted work stays queued) while still serving
// sends addressed to the thread.
class SendServingGate : public vlto_rtc::MessageHandler {
 public:
  explicit SendServingGate(Thread* thread) : thread_(thread) {}
  void OnMessage(Message*) override {
    entered_.Set();
    // Wait(1) gives up after a millisecond, so the loop alternates between looking at the gate and
    // serving sends. One long wait here would leave a send from another thread unanswered until
    // open() is called.
    while (!open_.Wait(1)) {
      thread_->DeliverSends();
    }
  }
  bool waitEntered() { return entered_.Wait(kWaitBoundMs); }
  void open() { open_.Set(); }

 private:
  Thread* const thread_;
  // Both events are manual-reset, so once given, a signal stays visible whichever side arrives
  // first.
  Event entered_{true, false};
  Event open_{true, false};
};

// Drives an unstarted thread's queue by hand.
void dispatchReady(Thread* queue) {
  // The zero wait makes Get return false as soon as nothing is ready. Delayed messages that are
  // not due stay queued.
  Message message;
  while (queue->Get(&message, 0)) {
    queue->Dispatch(&message);
  }
}

TEST(AsyncInvokerTest, FlushFromAnotherThreadRunsOnlyTheClosuresWithThatId) {
  Thread target;
  SendServingGate gate(&target);
  AsyncInvoker invoker;
  ASSERT_TRUE(target.Start());
  target.Post(VLTO_FROM_HERE, &gate);
  // Past this point the target is inside the gate handler, so the two closures below cannot be run
  // by its normal loop.
  ASSERT_TRUE(gate.waitEntered());
  std::atomic<Thread*> ranOn{nullptr};
  std::atomic<int> otherRuns{0};
  invoker.asyncInvoke(
      VLTO_FROM_HERE, &target, [&] { ranOn = Thread::Current(); }, 1);
  invoker.asyncInvoke(
      VLTO_FROM_HERE, &target, [&] { ++otherRuns; }, 2);
  // Must run closure 1 on the target's own thread even though its loop is held, hence the
  // comparison with &target.
  invoker.Flush(&target, 1);
  EXPECT_EQ(ranOn.load(), &target);
  EXPECT_EQ(otherRuns.load(), 0);
  gate.open();
  // Closure 2 may still be queued here. The last check needs Stop to return only after it has run.
  target.Stop();
  EXPECT_EQ(otherRuns.load(), 1);
}

TEST(AsyncInvokerTest, LastReferenceHeldByTheMessageGoesRightAfterTheRun) {
  Thread queue;
  auto token = std::make_shared<int>(0);
  bool tokenSharedDuringRun = false;
  {
    AsyncInvoker invoker;
    // The captured copy of token is the second reference, so the count exceeds 1 for as long as
    // the closure exists.
    invoker.asyncInvoke(VLTO_FROM_HERE, &queue, [token, &tokenSharedDuringRun] {
      tokenSharedDuringRun = token.use_count() > 1;
    });
    dispatchReady(&queue);
    EXPECT_TRUE(tokenSharedDuringRun);
    // The invoker and the queue are both still alive, so the closure was released by the dispatch
    // loop and not by a destructor.
    EXPECT_EQ(token.use_count(), 1);
  }
}

TEST(AsyncInvokerTest, DestroyingTheInvokerDropsQueuedClosuresUnrun) {
  Thread queue;
  auto token = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  LogCapture log;
  // Tries to post and flush once more while the invoker is being destroyed. The post has to be
  // refused with a log line, and the flush must still return.
  struct DuringDestruction : sigslot::has_slots<> {
    void onDestroyed() {
      invoker->asyncInvoke(VLTO_FROM_HERE, queue, [] {});
      invoker->Flush(queue);
    }
    AsyncInvoker* invoker = nullptr;
    Thread* queue = nullptr;
  } during;
  {
    AsyncInvoker invoker;
    invoker.asyncInvoke(VLTO_FROM_HERE, &queue, [token, &runs] { ++runs; });
    invoker.asyncInvokeDelayed(
        VLTO_FROM_HERE, &queue, [token, &runs] { ++runs; }, 60000);
    during.invoker = &invoker;
    during.queue = &queue;
    // The listener is declared outside the block, so it is still alive when the invoker's
    // destruction fires the signal.
    invoker.signalInvokerDestroyed().attach(&during, &DuringDestruction::onDestroyed);
    // One reference is the local, and each of the two queued closures holds another.
    EXPECT_EQ(token.use_count(), 3);
  }
  EXPECT_EQ(token.use_count(), 1);
  dispatchReady(&queue);
  EXPECT_EQ(runs.load(), 0);
  // kForever means that no message is left, not even the one delayed by 60 seconds.
  EXPECT_EQ(queue.DelayToNext(), Thread::kForever);
  EXPECT_TRUE(log.contains("Tried to invoke while destroying the invoker."));
}

TEST(GuardedAsyncInvokerTest, FlushesOnItsThreadUntilTheThreadIsGone) {
  auto thread = std::make_unique<Thread>();
  ASSERT_TRUE(thread->Start());
  std::unique_ptr<vlto_rtc::GuardedAsyncInvoker> guarded;
  // The constructor takes no thread argument, so the object is built on the target thread through
  // a synchronous invoke. The test uses guarded straight afterwards and relies on the construction
  // being complete by then.
  auto create = [&] { guarded = std::make_unique<vlto_rtc::GuardedAsyncInvoker>(); };
  vlto_rtc::FunctorMessageHandler<void, decltype(create)> creator(create);
  thread->invoke(VLTO_FROM_HERE, &creator);

  std::atomic<int> runs{0};
  EXPECT_TRUE(guarded->asyncInvoke(VLTO_FROM_HERE, [&] { ++runs; }));
  EXPECT_TRUE(guarded->flushPending());
  EXPECT_EQ(runs.load(), 1);

  // The thread goes before the invoker tied to it. From here on calls must report false and leave
  // the closure unrun.
  thread.reset();
  EXPECT_FALSE(guarded->flushPending());
  EXPECT_FALSE(guarded->asyncInvoke(VLTO_FROM_HERE, [&] { ++runs; }));
  EXPECT_EQ(runs.load(), 1);
}

// Counts runs of the work and of the callback in plain ints. That is enough because these tests
// call run() and dispatch on the test's own thread.
class NotifyingClosureTest : public ::testing::Test {
 protected:
  using Work = std::function<void()>;
  using Closure = vlto_rtc::RefCountedObject<vlto_rtc::NotifyingAsyncClosure<Work>>;

  vlto_rtc::ScopedRefPtr<Closure> makeClosure(AsyncInvoker* invoker, Thread* callingThread,
                                              const vlto_rtc::Callback0<void>& callback) {
    return vlto_rtc::ScopedRefPtr<Closure>(new Closure(
        invoker, VLTO_FROM_HERE, callingThread, [this] { ++workRuns_; }, callback));
  }

  int workRuns_ = 0;
  int callbackRuns_ = 0;
};

TEST_F(NotifyingClosureTest, CallbackIsPostedBackToTheCallingThread) {
  Thread caller;
  AsyncInvoker invoker;
  auto closure = makeClosure(&invoker, &caller, [this] { ++callbackRuns_; });
  closure->run();
  EXPECT_EQ(workRuns_, 1);
  // The work has run inline, but the callback is only queued on caller until dispatchReady takes
  // it out.
  EXPECT_EQ(callbackRuns_, 0);
  dispatchReady(&caller);
  EXPECT_EQ(callbackRuns_, 1);
}

TEST_F(NotifyingClosureTest, NothingIsPostedAfterTheCallingThreadIsGone) {
  auto caller = std::make_unique<Thread>();
  AsyncInvoker invoker;
  auto closure = makeClosure(&invoker, caller.get(), [this] { ++callbackRuns_; });
  caller.reset();
  closure->run();  // Would post to the freed thread if it were not cancelled.
  EXPECT_EQ(workRuns_, 1);
  EXPECT_EQ(callbackRuns_, 0);
}

TEST_F(NotifyingClosureTest, NothingIsPostedAfterTheInvokerIsGone) {
  Thread caller;
  auto invoker = std::make_unique<AsyncInvoker>();
  auto closure = makeClosure(invoker.get(), &caller, [this] { ++callbackRuns_; });
  invoker.reset();
  closure->run();
  // An empty queue on the calling thread proves that the callback was not posted at all, not
  // merely that it has not run yet.
  EXPECT_EQ(caller.DelayToNext(), Thread::kForever);
}

TEST_F(NotifyingClosureTest, EmptyCallbackPostsNothing) {
  Thread caller;
  AsyncInvoker invoker;
  auto closure = makeClosure(&invoker, &caller, vlto_rtc::Callback0<void>());
  closure->run();
  EXPECT_EQ(workRuns_, 1);
  EXPECT_EQ(caller.DelayToNext(), Thread::kForever);
}

}  // namespace
}  // namespace vlto_rtc_test
