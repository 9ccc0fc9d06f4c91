/*
 * Runs a message-loop thread against real pthreads and checks posting, sending, clearing,
 * quitting, joining and which thread counts as current. Timing is steered rather than guessed: a
 * gate handler parks a loop inside a dispatch while a test fills the queue, and a recording
 * handler's bounded wait tells when dispatches are done. Payload ownership is checked through the
 * process-wide live count of CountedData, which has to be back at zero when a test that uses it
 * ends. Several tests depend on declaration order, since locals are destroyed in reverse and a
 * loop must not outlive the handlers it may still call.
 */
#include "velto/vlto_rtc/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "test_support.h"
#include "velto/vlto_rtc/auto_thread.h"
#include "velto/vlto_rtc/blocking_calls_disallowed_scope.h"
#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/thread_registry.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::Event;
using vlto_rtc::Message;
using vlto_rtc::Thread;
using vlto_rtc::TypedMessageData;

// Blocks its thread inside OnMessage until opened.
class GateHandler : public vlto_rtc::MessageHandler {
 public:
  // Signals entry before blocking, so waitEntered() returning true means that the loop is held and
  // that later posts stay queued. The wait is bounded, so a test that fails before open() does not
  // hang its loop for good.
  void OnMessage(Message* message) override {
    delete message->data;
    entered_.Set();
    open_.Wait(kWaitBoundMs);
  }
  bool waitEntered() { return entered_.Wait(kWaitBoundMs); }
  void open() { open_.Set(); }

 private:
  Event entered_{true, false};
  Event open_{true, false};
};

// The handler is declared before the thread, so the thread is destroyed first and cannot dispatch
// to a dead handler.
TEST(ThreadTest, PostsAreDispatchedInOrderAndPayloadsReachTheHandler) {
  RecordingHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  for (int i = 0; i < 100; ++i) {
    thread.Post(VLTO_FROM_HERE, &handler, static_cast<uint32_t>(i), new CountedData(i));
  }
  ASSERT_TRUE(handler.waitForCount(100));
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(handler.values(), expected);
  // Needs no Stop() first: RecordingHandler deletes a payload before it records the id, so a count
  // of 100 means that 100 payloads are gone.
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, TypedPayloadCarriesItsValue) {
  std::string received;
  RecordingHandler handler;
  // The hook runs before the handler deletes the payload, so the data is still valid here. The
  // static_cast is unchecked and must match the type posted below.
  handler.setOnMessage([&](Message* message) {
    received = static_cast<TypedMessageData<std::string>*>(message->data)->data();
  });
  Thread thread;
  ASSERT_TRUE(thread.Start());
  thread.Post(VLTO_FROM_HERE, &handler, 1, new TypedMessageData<std::string>("hello"));
  ASSERT_TRUE(handler.waitForCount(1));
  thread.Stop();
  EXPECT_EQ(received, "hello");
}

TEST(ThreadTest, DelayedMessageComesAfterLaterImmediateOne) {
  RecordingHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  thread.PostDelayed(VLTO_FROM_HERE, 300, &handler, 1);
  thread.PostDelayed(VLTO_FROM_HERE, 0, &handler, 2);
  thread.Post(VLTO_FROM_HERE, &handler, 3);
  ASSERT_TRUE(handler.waitForCount(3));
  // Only the last place is asserted; the order of messages 2 and 3 between themselves is left
  // open.
  EXPECT_EQ(handler.ids().back(), 1u);
}

TEST(ThreadTest, QuitDispatchesEverythingReadyAndDropsWhatIsNotDue) {
  RecordingHandler handler;
  auto thread = std::make_unique<Thread>();
  GateHandler gate;
  ASSERT_TRUE(thread->Start());
  // Holds the loop so that everything below is queued before Quit.
  thread->Post(VLTO_FROM_HERE, &gate);
  ASSERT_TRUE(gate.waitEntered());
  for (int i = 0; i < 10; ++i) {
    thread->Post(VLTO_FROM_HERE, &handler, 1, new CountedData(i));
  }
  thread->PostDelayed(VLTO_FROM_HERE, 60000, &handler, 2, new CountedData(99));
  thread->Quit();
  // Posted after Quit() while the gate still holds the loop, so it must be refused even though the
  // loop has not ended yet.
  thread->Post(VLTO_FROM_HERE, &handler, 3, new CountedData(100));
  gate.open();
  thread->Join();
  EXPECT_EQ(handler.ids(), std::vector<uint32_t>(10, 1u));
  // Ten of the twelve payloads were deleted by the handler. Neither message 2 nor message 3 ran,
  // and one of their payloads still belongs to the thread until the object is deleted below.
  EXPECT_EQ(CountedData::liveCount(), 1);
  thread.reset();
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, DeletingARunningThreadFromAnotherThreadWaitsForItsLoop) {
  RecordingHandler handler;
  GateHandler gate;
  auto thread = std::make_unique<Thread>();
  ASSERT_TRUE(thread->Start());
  thread->Post(VLTO_FROM_HERE, &gate);
  thread->Post(VLTO_FROM_HERE, &handler, 1, new CountedData());
  ASSERT_TRUE(gate.waitEntered());
  // The deletion may begin before or after the gate opens. Either way the message queued behind
  // the gate must still be dispatched before the destructor finishes.
  std::thread deleter([&] { thread.reset(); });
  gate.open();
  deleter.join();
  EXPECT_EQ(handler.ids(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, StartTwiceFailsAndStopAllowsARestart) {
  RecordingHandler handler;
  Thread thread;
  thread.Stop();  // Never started: returns at once.
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  thread.Stop();
  ASSERT_TRUE(thread.Start());
  // A restart has to clear the quitting state left by Stop(), or the post below would be dropped.
  EXPECT_FALSE(thread.IsQuitting());
  thread.Post(VLTO_FROM_HERE, &handler, 4);
  EXPECT_TRUE(handler.waitForCount(1));
}

TEST(ThreadTest, AdoptedThreadCannotBeStarted) {
  // The main test thread has a current Thread because the global environment in test_support.cc
  // adopts it before the tests run.
  Thread* current = Thread::Current();
  ASSERT_NE(current, nullptr);
  EXPECT_FALSE(current->isOwned());
  EXPECT_FALSE(current->Start());
}

TEST(ThreadTest, JoinOnTheThreadItselfIsRefused) {
  Thread thread;
  RecordingHandler handler;
  LogCapture log;
  // Stop() runs on the loop's own thread here, where a real join would wait for itself forever.
  handler.setOnMessage([&](Message*) { thread.Stop(); });
  ASSERT_TRUE(thread.Start());
  thread.Post(VLTO_FROM_HERE, &handler, 1);
  ASSERT_TRUE(handler.waitForCount(1));
  // This join comes from outside and does wait. It ends the loop before the handler and the log,
  // both declared after the thread, are destroyed.
  thread.Join();
  EXPECT_TRUE(log.contains("Thread::Join called on the thread itself; not joining"));
}

TEST(ThreadTest, CurrentNamesTheRunningThread) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  RecordingHandler handler;
  std::atomic<Thread*> seen{nullptr};
  handler.setOnMessage([&](Message*) { seen = Thread::Current(); });
  thread.Post(VLTO_FROM_HERE, &handler);
  ASSERT_TRUE(handler.waitForCount(1));
  EXPECT_EQ(seen.load(), &thread);

  // Starts out non-null, so the null expected below can only come from the lambda.
  Thread* onPlainThread = &thread;
  std::thread plain([&] { onPlainThread = Thread::Current(); });
  plain.join();
  EXPECT_EQ(onPlainThread, nullptr);
}

TEST(ThreadTest, SendOnItselfRunsAtOnce) {
  Thread thread;
  RecordingHandler handler;
  ASSERT_TRUE(thread.Start());
  bool ranBeforeReturn = false;
  RecordingHandler outer;
  outer.setOnMessage([&](Message*) {
    // The loop is busy running this very hook, so a send that queued its message and waited would
    // never return. It has to call the handler directly.
    thread.Send(VLTO_FROM_HERE, &handler, 2);
    ranBeforeReturn = handler.ids().size() == 1;
  });
  thread.Send(VLTO_FROM_HERE, &outer, 1);
  EXPECT_TRUE(ranBeforeReturn);
}

TEST(ThreadTest, SendRunsOnTheTargetAndReturnsAfterTheHandler) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  RecordingHandler handler;
  Thread* ranOn = nullptr;
  handler.setOnMessage([&](Message*) { ranOn = Thread::Current(); });
  for (int i = 0; i < 20; ++i) {
    thread.Send(VLTO_FROM_HERE, &handler, 1, new CountedData(i));
    // No waitForCount here: Send() returning is the only synchronisation, so the id must already
    // be recorded.
    EXPECT_EQ(handler.ids().size(), static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(ranOn, &thread);
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, SendFromAPlainThreadGetsATemporaryCurrentThread) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  RecordingHandler handler;
  Thread* senderCurrent = nullptr;
  std::thread plain([&] {
    thread.Send(VLTO_FROM_HERE, &handler, 1);
    senderCurrent = Thread::Current();
  });
  plain.join();
  EXPECT_EQ(handler.ids().size(), 1u);
  EXPECT_EQ(senderCurrent, nullptr);  // The temporary one is gone again.
}

TEST(ThreadTest, CrossSendsBetweenTwoThreadsBothComplete) {
  Thread a;
  Thread b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  RecordingHandler onA;
  RecordingHandler onB;
  // Thread a is blocked in its own send to b when b sends back to it. Both finish only if a thread
  // waiting in Send() keeps serving sends that arrive for it.
  onB.setOnMessage([&](Message*) { a.Send(VLTO_FROM_HERE, &onA, 2); });
  RecordingHandler starter;
  starter.setOnMessage([&](Message*) { b.Send(VLTO_FROM_HERE, &onB, 1); });
  a.Send(VLTO_FROM_HERE, &starter, 0);
  EXPECT_EQ(onA.ids(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(onB.ids(), (std::vector<uint32_t>{1}));
}

TEST(ThreadTest, ClearingAHandlerReleasesASenderWaitingOnIt) {
  Thread target;
  GateHandler gate;
  RecordingHandler handler;
  ASSERT_TRUE(target.Start());
  target.Post(VLTO_FROM_HERE, &gate);
  ASSERT_TRUE(gate.waitEntered());
  std::atomic<bool> sendReturned{false};
  // The gate keeps the target's loop from dispatching this send, so only Clear() can let the
  // sender go.
  std::thread sender([&] {
    target.Send(VLTO_FROM_HERE, &handler, 1, new CountedData());
    sendReturned = true;
  });
  // The send may not be queued yet; clear until it has been dropped.
  for (int i = 0; i < kWaitBoundMs && !sendReturned; ++i) {
    target.Clear(&handler);
    Thread::SleepMs(1);
  }
  sender.join();
  gate.open();
  target.Stop();
  EXPECT_TRUE(handler.ids().empty());
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, SendToAQuittingThreadIsDropped) {
  Thread thread;
  RecordingHandler handler;
  // The thread was never started, so no loop could ever answer; Send() has to return by itself and
  // delete the payload.
  thread.Quit();
  thread.Send(VLTO_FROM_HERE, &handler, 1, new CountedData());
  EXPECT_TRUE(handler.ids().empty());
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, HandlerDestroyedWithQueuedMessagesOnSeveralThreads) {
  RecordingHandler survivors[2];
  GateHandler gates[2];
  // Declared after the survivors and gates so that the threads are destroyed before the handlers
  // they call.
  Thread threads[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(threads[i].Start());
    threads[i].Post(VLTO_FROM_HERE, &gates[i]);
    ASSERT_TRUE(gates[i].waitEntered());
  }
  {
    RecordingHandler doomed;
    for (int i = 0; i < 2; ++i) {
      threads[i].Post(VLTO_FROM_HERE, &doomed, 1, new CountedData());
      threads[i].Post(VLTO_FROM_HERE, &survivors[i], 2, new CountedData(1));
      threads[i].PostDelayed(VLTO_FROM_HERE, 0, &doomed, 3, new CountedData());
      threads[i].Post(VLTO_FROM_HERE, &survivors[i], 4, new CountedData(2));
    }
    // Two threads with four payloads each. The count is stable because both loops are held at
    // their gates.
    EXPECT_EQ(CountedData::liveCount(), 8);
  }
  // Destroying the doomed handler must remove its two messages from each queue, leaving the two
  // per thread that belong to the survivors.
  EXPECT_EQ(CountedData::liveCount(), 4);
  for (int i = 0; i < 2; ++i) {
    gates[i].open();
    threads[i].Stop();
    EXPECT_EQ(survivors[i].values(), (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST(ThreadTest, ProcessMessagesWithZeroDispatchesWhatIsReady) {
  FakeClock clock;  // Frozen, so the zero budget is not used up between messages.
  // Never started: the test thread itself pumps the queue through ProcessMessages(), which returns
  // true until the queue is quitting.
  Thread queue;
  RecordingHandler handler;
  for (uint32_t id = 0; id < 5; ++id) {
    queue.Post(VLTO_FROM_HERE, &handler, id);
  }
  EXPECT_TRUE(queue.ProcessMessages(0));
  EXPECT_EQ(handler.ids().size(), 5u);
  queue.Quit();
  EXPECT_FALSE(queue.ProcessMessages(0));
}

TEST(ThreadTest, JoinWhileBlockingCallsAreDisallowedWarnsAndStillJoins) {
  LogCapture log;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  {
    vlto_rtc::BlockingCallsDisallowedScope noBlocking;
    thread.Stop();
  }
  EXPECT_TRUE(
      log.contains("Waiting for the thread to join, but blocking calls have been disallowed"));
  EXPECT_TRUE(Thread::Current()->setAllowBlockingCalls(true));  // Restored by the scope.
}

TEST(ThreadRegistryTest, PlainPthreadCanBeWrappedAndUnwrapped) {
  bool wrappedIsCurrent = false;
  // Starts as the opposite of what is expected, so the check fails if the lambda never sets it.
  bool wrappedIsOwned = true;
  Thread* afterUnwrap = nullptr;
  std::thread plain([&] {
    vlto_rtc::ThreadRegistry* registry = vlto_rtc::ThreadRegistry::instance();
    Thread* wrapped = registry->wrapCurrentThread();
    wrappedIsCurrent = wrapped == Thread::Current() && wrapped->IsCurrent();
    wrappedIsOwned = wrapped->isOwned();
    registry->unwrapCurrentThread();
    afterUnwrap = Thread::Current();
  });
  plain.join();
  EXPECT_TRUE(wrappedIsCurrent);
  EXPECT_FALSE(wrappedIsOwned);
  EXPECT_EQ(afterUnwrap, nullptr);
}

TEST(AutoThreadTest, IsCurrentForItsScopeOnAPlainPthread) {
  bool currentInScope = false;
  // Takes the main thread's non-null value first, so the null expected later shows that the plain
  // pthread wrote it.
  Thread* afterScope = Thread::Current();
  std::thread plain([&] {
    {
      vlto_rtc::AutoThread scoped;
      currentInScope = Thread::Current() == &scoped;
    }
    afterScope = Thread::Current();
  });
  plain.join();
  EXPECT_TRUE(currentInScope);
  EXPECT_EQ(afterScope, nullptr);
}

TEST(AutoThreadTest, LeavesAnExistingCurrentThreadAlone) {
  Thread* before = Thread::Current();
  {
    vlto_rtc::AutoThread scoped;
    EXPECT_EQ(Thread::Current(), before);
  }
  EXPECT_EQ(Thread::Current(), before);
}

TEST(ThreadTest, SleepMsSleeps) {
  // Checks only the reported success, not the time that passed.
  EXPECT_TRUE(Thread::SleepMs(5));
}

}  // namespace
}  // namespace vlto_rtc_test
