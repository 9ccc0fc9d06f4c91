#include "rutil/Timer.hxx"

#include <gtest/gtest.h>

namespace resip {
namespace {

TEST(TimerTest, MonotonicReadingsNeverGoBackAndAgreeInUnits) {
  uint64_t previous = Timer::getTimeMicroSec();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = Timer::getTimeMicroSec();
    ASSERT_GE(now, previous);
    previous = now;
  }
  const uint64_t ms = Timer::getTimeMs();
  const uint64_t us = Timer::getTimeMicroSec();
  EXPECT_LE(ms, us / 1000);
  EXPECT_LE(Timer::getTimeSecs(), Timer::getTimeMs() / 1000);
  EXPECT_GT(Timer::getForever(), Timer::getTimeMs());
}

}  // namespace
}  // namespace resip
