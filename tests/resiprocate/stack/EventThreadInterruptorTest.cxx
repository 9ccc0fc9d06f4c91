#include "stack/EventThreadInterruptor.hxx"

#include <gtest/gtest.h>

#include <thread>

namespace resip {
namespace {

TEST(EventThreadInterruptorTest, AnotherThreadWakesThePollAndTheWakeUpIsDrained) {
  FdPollGrp group;
  EventThreadInterruptor interruptor(group);
  EXPECT_FALSE(group.waitAndProcess(0));

  std::thread waker([&interruptor] {
    for (int i = 0; i < 3; ++i) {
      interruptor.handleProcessNotification();
    }
  });
  waker.join();
  // Three notifications, one wake-up; afterwards the descriptor is quiet.
  EXPECT_TRUE(group.waitAndProcess(5000));
  EXPECT_FALSE(group.waitAndProcess(0));
}

}  // namespace
}  // namespace resip
