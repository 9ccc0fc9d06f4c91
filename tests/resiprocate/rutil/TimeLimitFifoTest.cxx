#include "rutil/TimeLimitFifo.hxx"

#include <gtest/gtest.h>

#include <memory>

namespace resip {
namespace {

TEST(TimeLimitFifoTest, SizeLimitRefusesOrdinaryWorkButNeverInternalWork) {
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

}  // namespace
}  // namespace resip
