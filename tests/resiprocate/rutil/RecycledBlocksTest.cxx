#include "rutil/RecycledBlocks.hxx"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace resip {
namespace {

// A kept block must hold whatever its class is asked for: the next taker
// writes all of it (under ASan a short block fails here).
TEST(RecycledBlocksTest, AGivenBlockServesTheNextTakeOfItsSize) {
  for (size_t asked :
       {size_t{1}, size_t{1000}, size_t{1024}, size_t{1184}, size_t{3000}, size_t{16384}}) {
    size_t size = asked;
    void* block = RecycledBlocks::take(size);
    ASSERT_GE(size, asked);
    std::memset(block, 1, size);
    RecycledBlocks::give(block, asked);
    size_t again = asked;
    EXPECT_EQ(RecycledBlocks::take(again), block) << asked;
    EXPECT_EQ(again, size);
    std::memset(block, 2, again);
    RecycledBlocks::give(block, again);
  }
  size_t large = 100000;
  void* block = RecycledBlocks::take(large);
  EXPECT_EQ(large, 100000u);
  std::memset(block, 3, large);
  RecycledBlocks::give(block, large);
}

// A message made on one thread and freed on another: its block stays with
// the thread that freed it and goes when that thread ends.
TEST(RecycledBlocksTest, ABlockGivenOnAnotherThreadStaysThere) {
  size_t size = 2000;
  void* block = RecycledBlocks::take(size);
  std::thread other([&] {
    RecycledBlocks::give(block, size);
    size_t again = size;
    void* taken = RecycledBlocks::take(again);
    EXPECT_EQ(taken, block);
    RecycledBlocks::give(taken, again);
  });
  other.join();
}

}  // namespace
}  // namespace resip
