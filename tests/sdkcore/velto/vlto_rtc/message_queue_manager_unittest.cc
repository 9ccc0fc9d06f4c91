/*
 * Tests the process-wide registry of message queues: it exists while a queue does, clearing for
 * one handler leaves another's messages alone, and processing all queues covers the caller's queue
 * along with those of running threads.
 */
#include "velto/vlto_rtc/message_queue_manager.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::MessageQueueManager;
using vlto_rtc::Thread;

TEST(MessageQueueManagerTest, ExistsWhileQueuesAreRegistered) {
  Thread queue;
  EXPECT_TRUE(MessageQueueManager::isInitialized());
}

TEST(MessageQueueManagerTest, ClearForAHandlerWithoutMessagesChangesNothing) {
  RecordingHandler idle;
  RecordingHandler busy;
  Thread queue;
  queue.Post(VLTO_FROM_HERE, &busy, 1);
  MessageQueueManager::clear(&idle);
  // Zero means that the message for busy is still ready.
  EXPECT_EQ(queue.DelayToNext(), 0);
  queue.Clear(nullptr);
}

TEST(MessageQueueManagerTest, FlushDispatchesTheCallersOwnQueueAndWaitsForOthers) {
  Thread* own = Thread::Current();
  RecordingHandler onOwn;
  RecordingHandler onOther;
  Thread other;
  Thread quitting;
  quitting.Quit();  // Never processes anything; must not hold the flush up.
  ASSERT_TRUE(other.Start());
  for (uint32_t id = 0; id < 5; ++id) {
    own->Post(VLTO_FROM_HERE, &onOwn, id);
    other.Post(VLTO_FROM_HERE, &onOther, id);
  }
  // No loop runs on the caller's queue, so this call itself has to dispatch the five onOwn
  // messages, and it must not return before other has handled its five.
  MessageQueueManager::processAllMessageQueues();
  EXPECT_EQ(onOwn.ids(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(onOther.ids().size(), 5u);
}

}  // namespace
}  // namespace vlto_rtc_test
