/*
 * Tests the name, the start and stop cycle and the priority mapping of PlatformThread. The run
 * function's result controls the loop: true asks for another call until stop() is requested, while
 * false ends it after one. Call counters are atomic because the started thread updates them.
 */
#include "velto/vlto_rtc/platform_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "test_support.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::PlatformThread;

TEST(PlatformThreadTest, NullNameIsWebrtc) {
  PlatformThread thread([](void*) { return false; }, nullptr, nullptr);
  EXPECT_EQ(thread.name(), "webrtc");
  EXPECT_FALSE(thread.isRunning());
}

TEST(PlatformThreadTest, RunFunctionReturningFalseRunsOnceAndStopStillJoins) {
  std::atomic<int> calls{0};
  PlatformThread thread(
      [](void* object) {
        // The second constructor argument is passed on to the run function, here as the counter.
        ++*static_cast<std::atomic<int>*>(object);
        return false;
      },
      &calls, "once");
  thread.start();
  // Holds even if the function has already returned: the thread counts as running from start()
  // until stop().
  EXPECT_TRUE(thread.isRunning());
  thread.stop();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(calls.load(), 1);
}

TEST(PlatformThreadTest, StopEndsALoopingRunFunction) {
  std::atomic<int> calls{0};
  PlatformThread thread(
      [](void* object) {
        ++*static_cast<std::atomic<int>*>(object);
        return true;
      },
      &calls, "loop");
  thread.start();
  thread.stop();
  // stop() may come right after start(), so the function has to be called once before a stop
  // request can end the loop.
  EXPECT_GE(calls.load(), 1);
}

TEST(PlatformThreadTest, PriorityForLevel) {
  struct Case {
    vlto_rtc::ThreadPriority level;
    int expected;
  };
  // For the range 1 to 99, low is one above the minimum, realtime is one below the maximum with
  // highest and high just under it, and normal lies near the middle.
  const Case cases[] = {{vlto_rtc::kLowPriority, 2},
                        {vlto_rtc::kNormalPriority, 49},
                        {vlto_rtc::kHighPriority, 96},
                        {vlto_rtc::kHighestPriority, 97},
                        {vlto_rtc::kRealtimePriority, 98}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlatformThread::priorityForLevel(c.level, 1, 99), c.expected) << c.level;
  }
  // A range of 1 to 3 is too narrow for the levels, and a negative minimum is not usable. Both
  // yield -1.
  EXPECT_EQ(PlatformThread::priorityForLevel(vlto_rtc::kLowPriority, 1, 3), -1);
  EXPECT_EQ(PlatformThread::priorityForLevel(vlto_rtc::kLowPriority, -1, 99), -1);
}

TEST(PlatformThreadTest, ThreadIdentity) {
  EXPECT_GT(vlto_rtc::currentThreadId(), 0);
  EXPECT_TRUE(vlto_rtc::isThreadRefEqual(vlto_rtc::currentThreadRef(), pthread_self()));
}

}  // namespace
}  // namespace vlto_rtc_test
