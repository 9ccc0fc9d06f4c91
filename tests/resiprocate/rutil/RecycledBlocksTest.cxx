#include "rutil/RecycledBlocks.hxx"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace resip {
namespace {

// A kept block must hold whatever its class is asked for: the next taker
// writes all of it (under ASan a short block fails here).
TEST(RecycledBlocksTest, AGivenBlockServesTheNextTakeOfItsSize) {
  for (size_t asked : {size_t{1}, size_t{33}, size_t{48}, size_t{49}, size_t{700}, size_t{1000},
                       size_t{1024}, size_t{1184}, size_t{3000}, size_t{16384}}) {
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

// Requests are made on one thread and freed on another: what the freeing
// thread has no room for serves the making thread's next takes, and the
// allocator is not asked again.
TEST(RecycledBlocksTest, SurplusOfOneThreadServesAnother) {
  constexpr size_t kSize = 4000;
  constexpr size_t kFlow = 40;  // more than a thread keeps
  std::set<void*> made;
  std::vector<void*> inFlight;
  for (size_t i = 0; i < kFlow; ++i) {
    size_t size = kSize;
    inFlight.push_back(RecycledBlocks::take(size));
    made.insert(inFlight.back());
  }
  std::thread freer([&] {
    for (void* block : inFlight) {
      RecycledBlocks::give(block, kSize);
    }
  });
  freer.join();
  // What the freer kept went when it ended; the rest waits for a taker. The
  // taker gets them in batches and ends with some still on its shelves:
  // those go with it (under ASan a leak fails here).
  size_t reused = 0;
  std::vector<void*> again;
  std::thread taker([&] {
    for (size_t i = 0; i < kFlow / 2; ++i) {
      size_t size = kSize;
      again.push_back(RecycledBlocks::take(size));
      reused += made.count(again.back());
      std::memset(again.back(), 4, size);
    }
  });
  taker.join();
  EXPECT_EQ(reused, kFlow / 2);
  for (void* block : again) {
    RecycledBlocks::give(block, kSize);
  }
}

}  // namespace
}  // namespace resip
