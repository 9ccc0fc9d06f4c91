#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace test_support {
namespace {

// A thread that naps 20 times woke at least 20 times; blocked, it wakes no
// more, and the threads there were before it never count.
TEST(ThreadCountTest, WakeUpsCountTheNewThreadsSwitchesOnly) {
  const auto before = threadsBeforeTheCodeUnderTest();
  const uint64_t atStart = wakeUps(before);
  std::promise<void> napped;
  std::promise<void> end;
  std::thread napper([&napped, ended = end.get_future()] {
    for (int nap = 0; nap < 20; ++nap) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    napped.set_value();
    ended.wait();
  });
  napped.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it blocks
  const uint64_t awake = wakeUps(before);
  EXPECT_EQ(atStart, 0u);
  EXPECT_GE(awake, 20u);
  EXPECT_EQ(threadCount(), static_cast<int>(before.size()) + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(wakeUps(before), awake);
  end.set_value();
  napper.join();
  EXPECT_EQ(threadCountSettledAt(static_cast<int>(before.size())), static_cast<int>(before.size()));
}

}  // namespace
}  // namespace test_support
