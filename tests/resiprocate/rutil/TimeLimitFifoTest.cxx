/*
 * Checks which messages the fifo accepts under its limits, the order in which they leave and the
 * age reported for the oldest one. Each add names a mode that decides whether the limits apply to
 * it, and getNext(0) gives null once the queue is empty.
 */
#include "rutil/TimeLimitFifo.hxx"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "rutil/Timer.hxx"

namespace resip {
namespace {

TEST(TimeLimitFifoTest, SizeLimitRefusesOrdinaryWorkButNeverInternalWork) {
  // No time limit and room for two. With 1 and 2 waiting, both ordinary modes are refused, yet the
  // internal element 4 still enters as the third.
  TimeLimitFifo<int> fifo(0, 2);
  EXPECT_TRUE(fifo.add(std::make_unique<int>(1), TimeLimitFifo<int>::EnforceTimeDepth));
  EXPECT_TRUE(fifo.add(std::make_unique<int>(2), TimeLimitFifo<int>::IgnoreTimeDepth));
  EXPECT_FALSE(fifo.add(std::make_unique<int>(3), TimeLimitFifo<int>::EnforceTimeDepth));
  EXPECT_FALSE(fifo.add(std::make_unique<int>(3), TimeLimitFifo<int>::IgnoreTimeDepth));
  EXPECT_TRUE(fifo.add(std::make_unique<int>(4), TimeLimitFifo<int>::InternalElement));
  EXPECT_EQ(fifo.size(), 3u);
  EXPECT_EQ(*fifo.getNext(0), 1);
  EXPECT_EQ(*fifo.getNext(0), 2);
  EXPECT_EQ(*fifo.getNext(0), 4);
  EXPECT_EQ(fifo.getNext(0), nullptr);
}

TEST(TimeLimitFifoTest, NoLimitsAcceptEverything) {
  TimeLimitFifo<int> fifo(0, 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(fifo.add(std::make_unique<int>(i), TimeLimitFifo<int>::EnforceTimeDepth));
  }
  EXPECT_EQ(fifo.timeDepth(), 0u);
}

// The time depth is the oldest waiting message's, as messages come and go;
// it is read without the queue's lock.
TEST(TimeLimitFifoTest, TimeDepthFollowsTheOldestMessage) {
  TimeLimitFifo<int> fifo(0, 0);
  EXPECT_EQ(fifo.timeDepthMs(), 0u);
  ASSERT_TRUE(fifo.add(std::make_unique<int>(1), TimeLimitFifo<int>::EnforceTimeDepth));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Taken just before message 2 goes in, so it bounds that message's age from above. Once message
  // 1 leaves, the depth must drop from at least 60 ms to the age of message 2.
  const uint64_t laterAddedMs = Timer::getTimeMs();
  ASSERT_TRUE(fifo.addWithoutWaking(std::make_unique<int>(2), TimeLimitFifo<int>::InternalElement));
  ASSERT_TRUE(fifo.add(std::make_unique<int>(3), TimeLimitFifo<int>::InternalElement));
  EXPECT_GE(fifo.timeDepthMs(), 60u);
  EXPECT_EQ(*fifo.getNext(0), 1);
  EXPECT_LE(fifo.timeDepthMs(), Timer::getTimeMs() - laterAddedMs);
  EXPECT_EQ(*fifo.getNext(0), 2);
  EXPECT_EQ(*fifo.getNext(0), 3);
  EXPECT_EQ(fifo.timeDepthMs(), 0u);
}

}  // namespace
}  // namespace resip
