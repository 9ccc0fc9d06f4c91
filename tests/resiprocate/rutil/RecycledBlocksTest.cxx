#include "rutil/RecycledBlocks.hxx"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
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

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
constexpr size_t kIdleBound = 1024 * 1024;

// A burst of messages made on one thread and freed on another, of the
// sizes a call's messages and strings take.
constexpr size_t kBurstSizes[] = {40, 100, 300, 700, 1500, 3000, 6000, 12000};

std::vector<void*> takeBurst(size_t count) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) {
    size_t size = kBurstSizes[i % std::size(kBurstSizes)];
    blocks.push_back(RecycledBlocks::take(size));
    std::memset(blocks.back(), 5, size);
  }
  return blocks;
}

void giveBurst(const std::vector<void*>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    RecycledBlocks::give(blocks[i], kBurstSizes[i % std::size(kBurstSizes)]);
  }
}

// After a burst the freeing thread's shelves are full and the depot holds
// megabytes; ten seconds after its last block the thread gives back both,
// and not a moment before.
TEST(RecycledBlocksTest, AThreadIdleForTenSecondsGivesBackItsBlocksAndTheDepots) {
  std::vector<void*> burst = takeBurst(4000);
  std::thread freer([&] {
    giveBurst(burst);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start), 10000u);
    const size_t shelf = RecycledBlocks::shelfBytes();
    const size_t depot = RecycledBlocks::depotBytes();
    EXPECT_GT(shelf, RecycledBlocks::kKeptWhileIdle);
    EXPECT_GT(depot, kIdleBound);

    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(4)), 6000u);
    EXPECT_EQ(RecycledBlocks::shelfBytes(), shelf);
    EXPECT_EQ(RecycledBlocks::depotBytes(), depot);

    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(10)), UINT32_MAX);
    EXPECT_EQ(RecycledBlocks::shelfBytes(), 0u);
    EXPECT_EQ(RecycledBlocks::depotBytes(), 0u);
    // Nothing more is due until the thread takes or gives again.
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(60)), UINT32_MAX);
  });
  freer.join();
}

// Use restarts the wait: a thread that took a block at second 8 has been
// idle for two seconds at second 10.
TEST(RecycledBlocksTest, ATakeOrGiveRestartsTheIdleWait) {
  std::vector<void*> burst = takeBurst(400);
  std::thread freer([&] {
    giveBurst(burst);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start), 10000u);
    size_t size = 700;
    RecycledBlocks::give(RecycledBlocks::take(size), size);
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(8)), 10000u);
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(10)), 8000u);
    EXPECT_GT(RecycledBlocks::shelfBytes(), 0u);
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(start + seconds(18)), UINT32_MAX);
    EXPECT_EQ(RecycledBlocks::shelfBytes(), 0u);
  });
  freer.join();
}

// A timer or a keep-alive leaves a few blocks behind: the thread keeps
// them and asks for no wake-up, so an idle module sleeps on. (Its shelf
// may refill from the depot: at most 16 blocks of 2 KB.)
TEST(RecycledBlocksTest, AThreadThatKeepsLittleAsksForNoWakeUp) {
  std::thread quiet([] {
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
      size_t size = 1500;
      blocks.push_back(RecycledBlocks::take(size));
    }
    for (void* block : blocks) {
      RecycledBlocks::give(block, 1500);
    }
    const size_t shelf = RecycledBlocks::shelfBytes();
    EXPECT_GE(shelf, 4u * 2048);
    EXPECT_LE(shelf, RecycledBlocks::kKeptWhileIdle);
    EXPECT_EQ(RecycledBlocks::releaseWhenIdle(Clock::now()), UINT32_MAX);
    EXPECT_EQ(RecycledBlocks::shelfBytes(), shelf);
  });
  quiet.join();
}

// The depot is released by one thread while others move blocks through
// it and their own shelves (run under ThreadSanitizer; AddressSanitizer
// catches a block handed out twice or freed while in use).
TEST(RecycledBlocksTest, ReleasingTheDepotIsSafeWhileOtherThreadsRecycle) {
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  auto recycle = [&](unsigned char mark) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<void*> blocks = takeBurst(192);  // more than a shelf holds
      for (void* block : blocks) {
        std::memset(block, mark, 40);
      }
      for (void* block : blocks) {
        EXPECT_EQ(static_cast<unsigned char*>(block)[39], mark);
      }
      giveBurst(blocks);
    }
  };
  std::thread first(recycle, 1);
  std::thread second(recycle, 2);
  std::thread releaser([&] {
    Clock::time_point now = Clock::now();
    while (!done) {
      std::vector<void*> blocks = takeBurst(64);
      giveBurst(blocks);
      RecycledBlocks::releaseWhenIdle(now);
      now += seconds(10);
      EXPECT_EQ(RecycledBlocks::releaseWhenIdle(now), UINT32_MAX);
      EXPECT_EQ(RecycledBlocks::shelfBytes(), 0u);
    }
  });
  first.join();
  second.join();
  done = true;
  releaser.join();
}

}  // namespace
}  // namespace resip
