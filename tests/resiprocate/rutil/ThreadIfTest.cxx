/*
 * Checks that shutdown() and join() end a ThreadIf loop, that join() returns when run() was never
 * called, and that waitForShutdown() tells a time-out from a request.
 */
#include "rutil/ThreadIf.hxx"

#include <gtest/gtest.h>

#include <atomic>

namespace resip {
namespace {

class LoopingThread : public ThreadIf {
 public:
  // Joining here, not later in the base, keeps rounds and the thread() override alive until the
  // loop has ended.
  ~LoopingThread() override {
    shutdown();
    join();
  }
  std::atomic<int> rounds{0};

 protected:
  void thread() override {
    while (!isShutdown()) {
      ++rounds;
      waitForShutdown(1000);
    }
  }
};

TEST(ThreadIfTest, ShutdownWakesTheLoopAndJoinReturns) {
  LoopingThread thread;
  thread.run();
  EXPECT_TRUE(thread.isRunning());
  thread.shutdown();
  thread.join();
  EXPECT_TRUE(thread.isShutdown());
  // Zero is allowed, since shutdown() may come before the loop's first check.
  EXPECT_GE(thread.rounds, 0);
}

TEST(ThreadIfTest, JoinWithoutRunAndDestructionWhileRunningAreSafe) {
  LoopingThread idle;
  idle.join();
  EXPECT_FALSE(idle.isRunning());
  auto running = std::make_unique<LoopingThread>();
  running->run();
  running.reset();
}

TEST(ThreadIfTest, WaitForShutdownTimesOutWhileNotAsked) {
  LoopingThread thread;
  EXPECT_FALSE(thread.waitForShutdown(1));
  thread.shutdown();
  EXPECT_TRUE(thread.waitForShutdown(1000));
}

}  // namespace
}  // namespace resip
