#include "rutil/Fifo.hxx"

#include <gtest/gtest.h>

#include "rutil/RecycledBlocks.hxx"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace resip {
namespace {

class CountingHandler : public AsyncProcessHandler {
 public:
  void handleProcessNotification() override { ++notifications; }
  std::atomic<int> notifications{0};
};

TEST(FifoTest, KeepsOrderAcrossSingleAndBatchAddsAndTellsTheInterruptorEachTime) {
  CountingHandler handler;
  Fifo<int> fifo(&handler);
  fifo.add(std::make_unique<int>(1));
  fifo.add(nullptr);
  Fifo<int>::Messages batch;
  batch.push_back(std::make_unique<int>(2));
  batch.push_back(std::make_unique<int>(3));
  fifo.addMultiple(batch);

  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(handler.notifications, 2);
  ASSERT_EQ(fifo.size(), 3u);
  for (int expected : {1, 2, 3}) {
    std::unique_ptr<int> next = fifo.getNext(0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, expected);
  }
  EXPECT_EQ(fifo.getNext(0), nullptr);
  EXPECT_FALSE(fifo.messageAvailable());
}

TEST(FifoTest, AddsWithoutWakingAreTakenInOrderAndWokenForOnce) {
  CountingHandler handler;
  Fifo<int> fifo(&handler);
  fifo.addWithoutWaking(std::make_unique<int>(1));
  fifo.addWithoutWaking(nullptr);
  fifo.addWithoutWaking(std::make_unique<int>(2));
  EXPECT_EQ(handler.notifications, 0);
  EXPECT_EQ(fifo.size(), 2u);
  fifo.wake();
  EXPECT_EQ(handler.notifications, 1);
  for (int expected : {1, 2}) {
    std::unique_ptr<int> next = fifo.getNext(0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, expected);
  }
}

// The stack thread polls several empty queues per pass; a zero wait that
// still entered the kernel cost some 60 us each time, over 60 ms here.
TEST(FifoTest, GetNextZeroOnAnEmptyQueueDoesNotWait) {
  Fifo<int> fifo;
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(fifo.getNext(0), nullptr);
    }
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(fastest, std::chrono::milliseconds(20));
}

TEST(FifoTest, GetNextWaitsForAnotherThreadsAdd) {
  Fifo<int> fifo;
  std::thread producer([&fifo] {
    for (int i = 0; i < 1000; ++i) {
      fifo.add(std::make_unique<int>(i));
    }
  });
  for (int expected = 0; expected < 1000; ++expected) {
    std::unique_ptr<int> next = fifo.getNext();
    ASSERT_EQ(*next, expected);
  }
  producer.join();
}

// A wait with a limit ends with the first message, or empty-handed once
// the limit is up.
TEST(FifoTest, GetNextWithALimitTakesAnAddOrGivesUpInTime) {
  Fifo<int> fifo;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fifo.getNext(30), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::thread producer([&fifo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fifo.add(std::make_unique<int>(7));
  });
  std::unique_ptr<int> next = fifo.getNext(10000);
  producer.join();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(*next, 7);
}

// The dialog layer's loop waits on its queue with a limit: once its thread
// has been idle long enough, the wait gives back the message memory the
// thread keeps. (The thread's idleness is made to start ten seconds ago.)
TEST(FifoTest, AConsumerIdleInALimitedWaitGivesBackItsRecycledBlocks) {
  std::thread consumer([] {
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) {  // more than a thread keeps of a size
      size_t size = 3000;
      blocks.push_back(RecycledBlocks::take(size));
    }
    for (void* block : blocks) {
      RecycledBlocks::give(block, 3000);
    }
    const auto tenSecondsAgo = std::chrono::steady_clock::now() - RecycledBlocks::kIdleAfter;
    ASSERT_EQ(RecycledBlocks::releaseWhenIdle(tenSecondsAgo), 10000u);
    ASSERT_GT(RecycledBlocks::shelfBytes() + RecycledBlocks::depotBytes(), 0u);
    Fifo<int> fifo;
    EXPECT_EQ(fifo.getNext(20), nullptr);
    EXPECT_EQ(RecycledBlocks::shelfBytes(), 0u);
    EXPECT_EQ(RecycledBlocks::depotBytes(), 0u);
  });
  consumer.join();
}

TEST(FifoTest, GetMultipleTakesAtMostTheLimit) {
  Fifo<int> fifo;
  for (int i = 0; i < 5; ++i) {
    fifo.add(std::make_unique<int>(i));
  }
  Fifo<int>::Messages taken;
  fifo.getMultiple(taken, 3);
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_EQ(*taken.front(), 0);
  fifo.getMultiple(taken);
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_TRUE(fifo.empty());
}

}  // namespace
}  // namespace resip
