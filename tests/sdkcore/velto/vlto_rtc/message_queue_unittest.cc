/*
 * Tests a MessageQueue from a single thread: messages are posted and then pulled out with Get or
 * drain, which makes the delivery order exact. Several tests move time with FakeClock instead of
 * sleeping. CountedData payloads keep a live count, which shows when the queue deletes a payload
 * and when the caller takes it over. LogCapture collects the lines written about late messages and
 * slow dispatches.
 */
#include "velto/vlto_rtc/message_queue.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"
#include "velto/vlto_rtc/null_socket_server.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::Message;
using vlto_rtc::MessageList;
using vlto_rtc::MessageQueue;
using vlto_rtc::NullSocketServer;

class MessageQueueTest : public ::testing::Test {
 protected:
  // The queue owns this socket server. It sits in a unique_ptr itself so that a test can destroy
  // it midway with reset() and look at what is left.
  MessageQueueTest()
      : queue_(std::make_unique<MessageQueue>(std::make_unique<NullSocketServer>(), true)) {}

  // Takes and dispatches what is ready now.
  void drain() {
    Message message;
    while (queue_->Get(&message, 0)) {
      queue_->Dispatch(&message);
    }
  }

  // Declared before queue_, so the queue is destroyed first and no queued message outlives this
  // handler.
  RecordingHandler handler_;
  std::unique_ptr<MessageQueue> queue_;
};

TEST_F(MessageQueueTest, ImmediatePostsComeOutInPostingOrderBeforeDueDelayedOnes) {
  // Posted first and due at once, yet expected last, because immediate posts are handed out ahead
  // of delayed ones that have come due.
  queue_->PostDelayed(VLTO_FROM_HERE, 0, &handler_, 9);
  for (uint32_t id = 1; id <= 3; ++id) {
    queue_->Post(VLTO_FROM_HERE, &handler_, id);
  }
  drain();
  EXPECT_EQ(handler_.ids(), (std::vector<uint32_t>{1, 2, 3, 9}));
}

TEST_F(MessageQueueTest, DelayedMessagesComeOutByTriggerTimeThenPostingOrder) {
  // Time stands still until advanceMs, so the triggers lie exactly 30, 10, 10 and 20 ms after the
  // start. That gives 2 and 3 in posting order, then 4, then 1.
  FakeClock clock;
  queue_->PostDelayed(VLTO_FROM_HERE, 30, &handler_, 1);
  queue_->PostDelayed(VLTO_FROM_HERE, 10, &handler_, 2);
  queue_->PostDelayed(VLTO_FROM_HERE, 10, &handler_, 3);
  queue_->PostAt(VLTO_FROM_HERE, vlto_rtc::RuntimeMillis() + 20, &handler_, 4);
  drain();
  EXPECT_TRUE(handler_.ids().empty());
  clock.advanceMs(30);
  drain();
  EXPECT_EQ(handler_.ids(), (std::vector<uint32_t>{2, 3, 4, 1}));
}

TEST_F(MessageQueueTest, GetWaitsForTheNextDelayedMessage) {
  queue_->PostDelayed(VLTO_FROM_HERE, 200, &handler_, 5);
  Message message;
  // Uses the real clock. kForever sets no limit of its own, so the wait ends when the message
  // falls due after about 200 ms.
  ASSERT_TRUE(queue_->Get(&message, MessageQueue::kForever));
  EXPECT_EQ(message.id, 5u);
}

TEST_F(MessageQueueTest, GetWithZeroWaitOnEmptyQueueReturnsFalse) {
  Message message;
  EXPECT_FALSE(queue_->Get(&message, 0));
}

TEST_F(MessageQueueTest, QuitRefusesPostsButHandsOutWhatIsReady) {
  queue_->Post(VLTO_FROM_HERE, &handler_, 1, new CountedData(1));
  queue_->PostDelayed(VLTO_FROM_HERE, 0, &handler_, 2, new CountedData(2));
  // Nowhere near due during the test, so it is not handed out after Quit and its payload lives
  // until the queue is destroyed.
  queue_->PostDelayed(VLTO_FROM_HERE, 60000, &handler_, 3, new CountedData(3));
  queue_->Quit();
  EXPECT_TRUE(queue_->IsQuitting());
  queue_->Post(VLTO_FROM_HERE, &handler_, 4, new CountedData(4));
  queue_->PostDelayed(VLTO_FROM_HERE, 0, &handler_, 5, new CountedData(5));
  EXPECT_EQ(CountedData::liveCount(), 3);  // The refused payloads are gone at once.

  Message message;
  // On a quitting queue kForever does not block: Get returns false once nothing is ready, even
  // though message 3 is still pending.
  while (queue_->Get(&message, MessageQueue::kForever)) {
    queue_->Dispatch(&message);
  }
  EXPECT_EQ(handler_.ids(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(CountedData::liveCount(), 1);  // The one still not due.
  queue_.reset();
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST_F(MessageQueueTest, RestartAfterQuitAcceptsPostsAgain) {
  queue_->Quit();
  queue_->Restart();
  // Without the Restart this post would be refused and no id recorded.
  queue_->Post(VLTO_FROM_HERE, &handler_, 1);
  drain();
  EXPECT_EQ(handler_.ids(), (std::vector<uint32_t>{1}));
}

TEST_F(MessageQueueTest, DisposeMarkerIsNeverDispatchedAndItsPayloadIsDeleted) {
  queue_->Post(VLTO_FROM_HERE, nullptr, vlto_rtc::DisposeMessageId, new CountedData());
  queue_->Post(VLTO_FROM_HERE, &handler_, 1);
  Message message;
  // A single Get has to pass over the marker, delete its payload and return the message behind it.
  ASSERT_TRUE(queue_->Get(&message, 0));
  EXPECT_EQ(message.id, 1u);
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST_F(MessageQueueTest, PeekKeepsTheMessageForTheNextGet) {
  queue_->Post(VLTO_FROM_HERE, &handler_, 1);
  queue_->Post(VLTO_FROM_HERE, &handler_, 2);
  Message peeked;
  Message taken;
  ASSERT_TRUE(queue_->Peek(&peeked));
  // Peeking again must give the same message instead of taking the next one.
  ASSERT_TRUE(queue_->Peek(&peeked));
  ASSERT_TRUE(queue_->Get(&taken, 0));
  EXPECT_EQ(peeked.id, 1u);
  EXPECT_EQ(taken.id, 1u);
  ASSERT_TRUE(queue_->Get(&taken, 0));
  EXPECT_EQ(taken.id, 2u);
  // Would succeed if Peek had left a second copy of message 1 behind.
  EXPECT_FALSE(queue_->Get(&taken, 0));
}

TEST_F(MessageQueueTest, DelayToNext) {
  FakeClock clock;
  EXPECT_EQ(queue_->DelayToNext(), MessageQueue::kForever);
  queue_->PostDelayed(VLTO_FROM_HERE, 120, &handler_, 1);
  EXPECT_EQ(queue_->DelayToNext(), 120);
  clock.advanceMs(500);
  // The trigger is 380 ms in the past, and the result stops at 0 instead of going negative.
  EXPECT_EQ(queue_->DelayToNext(), 0);
  queue_->Clear(nullptr);
  queue_->Post(VLTO_FROM_HERE, &handler_, 2);
  EXPECT_EQ(queue_->DelayToNext(), 0);
}

TEST_F(MessageQueueTest, ClearWithoutListDeletesMatchingPayloads) {
  RecordingHandler other;
  queue_->Post(VLTO_FROM_HERE, &handler_, 1, new CountedData());
  queue_->Post(VLTO_FROM_HERE, &other, 1, new CountedData());
  queue_->Post(VLTO_FROM_HERE, &handler_, 2, new CountedData());
  queue_->PostDelayed(VLTO_FROM_HERE, 60000, &handler_, 1, new CountedData());
  // Handler and id must both match. That removes the immediate and the delayed message 1 of
  // handler_, so two of the four payloads remain.
  queue_->Clear(&handler_, 1);
  EXPECT_EQ(CountedData::liveCount(), 2);
  // A null handler matches the messages of every handler.
  queue_->Clear(nullptr);
  EXPECT_EQ(CountedData::liveCount(), 0);
  drain();
  EXPECT_TRUE(handler_.ids().empty());
  EXPECT_TRUE(other.ids().empty());
}

TEST_F(MessageQueueTest, ClearWithListHandsOverRemovedMessagesWithPayloads) {
  queue_->Post(VLTO_FROM_HERE, &handler_, 1, new CountedData(10));
  queue_->PostDelayed(VLTO_FROM_HERE, 60000, &handler_, 2, new CountedData(20));
  Message peeked;
  // Peeking puts message 1 in a different state from the two others, so Clear has to find messages
  // in three places.
  ASSERT_TRUE(queue_->Peek(&peeked));
  queue_->Post(VLTO_FROM_HERE, &handler_, 3, new CountedData(30));

  MessageList removed;
  queue_->Clear(&handler_, vlto_rtc::AnyMessageId, &removed);
  ASSERT_EQ(removed.size(), 3u);
  std::vector<uint32_t> ids;
  for (const Message& message : removed) {
    ids.push_back(message.id);
    // When a list is passed, the payloads belong to the caller and are not deleted by Clear.
    delete message.data;
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 2}));  // Peeked, immediate, delayed.
  EXPECT_EQ(CountedData::liveCount(), 0);
}

TEST_F(MessageQueueTest, LateTimeSensitiveMessageIsLogged) {
  FakeClock clock;
  LogCapture log;
  Message message;
  // The last argument marks the message as time-sensitive. A delay of 400 ms is reported and one
  // of 100 ms is not, so the limit lies somewhere between them.
  queue_->Post(VLTO_FROM_HERE, &handler_, 7, nullptr, true);
  clock.advanceMs(400);
  ASSERT_TRUE(queue_->Get(&message, 0));
  EXPECT_TRUE(log.contains("id: 7  delay: 400ms"));

  queue_->Post(VLTO_FROM_HERE, &handler_, 8, nullptr, true);
  clock.advanceMs(100);
  ASSERT_TRUE(queue_->Get(&message, 0));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(MessageQueueTest, SlowDispatchIsLogged) {
  FakeClock clock;
  LogCapture log;
  // The handler captures this by reference, so changing it later changes the next dispatch. The
  // values 50 and 49 sit on either side of the logging threshold.
  int64_t dispatchCostMs = 50;
  handler_.setOnMessage([&](Message*) { clock.advanceMs(dispatchCostMs); });
  queue_->Post(VLTO_FROM_HERE, &handler_, 1);
  drain();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Message took 50ms to dispatch."}));
  dispatchCostMs = 49;
  queue_->Post(VLTO_FROM_HERE, &handler_, 2);
  drain();
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(MessageQueueTest, ReplacedSocketServerIsWokenByPosts) {
  // Stands in for a real server: Wait returns at once, and the other two calls are recorded.
  struct CountingServer : vlto_rtc::SocketServer {
    void SetMessageQueue(MessageQueue* queue) override { served = queue; }
    bool Wait(int, bool) override { return true; }
    void WakeUp() override { ++wakeUps; }
    MessageQueue* served = nullptr;
    int wakeUps = 0;
  } counting;
  // The queue only borrows this server. It is a local that dies before the fixture's queue, so it
  // must be unset before the test ends.
  queue_->setSocketServer(&counting);
  EXPECT_EQ(queue_->socketServer(), &counting);
  EXPECT_EQ(counting.served, queue_.get());
  queue_->Post(VLTO_FROM_HERE, &handler_, 1);
  EXPECT_EQ(counting.wakeUps, 1);
  queue_->setSocketServer(nullptr);  // Back to the owned one.
  EXPECT_NE(queue_->socketServer(), &counting);
  queue_->Post(VLTO_FROM_HERE, &handler_, 2);
  EXPECT_EQ(counting.wakeUps, 1);
}

TEST_F(MessageQueueTest, DestroyedSignalFiresOnce) {
  struct Listener : sigslot::has_slots<> {
    void onGone() { ++calls; }
    int calls = 0;
  } listener;
  queue_->signalQueueDestroyed().attach(&listener, &Listener::onGone);
  queue_.reset();
  EXPECT_EQ(listener.calls, 1);
  // Zero senders shows that the dying signal also removed itself from the listener, whose own
  // destructor then has nothing to disconnect.
  EXPECT_EQ(listener.senderCount(), 0u);
}

}  // namespace
}  // namespace vlto_rtc_test
