/*
 * Checks that Timer's readings never run backwards, that its units agree and that its time source
 * can be replaced and restored.
 */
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
  // ms was read first, so the later reading can only match or exceed it.
  EXPECT_LE(ms, us / 1000);
  EXPECT_LE(Timer::getTimeSecs(), Timer::getTimeMs() / 1000);
  EXPECT_GT(Timer::getForever(), Timer::getTimeMs());
}

uint64_t fixedMicroSec() {
  return 7654321987;
}

TEST(TimerTest, ReadingsComeFromASetSourceUntilItIsReset) {
  Timer::setSource(&fixedMicroSec);
  EXPECT_EQ(Timer::getTimeMicroSec(), 7654321987u);
  // Units are cut, not rounded: 7654321987 gives 7654321, not 7654322.
  EXPECT_EQ(Timer::getTimeMs(), 7654321u);
  EXPECT_EQ(Timer::getTimeSecs(), 7654u);
  // The source is shared by all Timer readings, so a frozen one would reach later tests.
  Timer::setSource(nullptr);
  EXPECT_NE(Timer::getTimeMicroSec(), 7654321987u);
}

}  // namespace
}  // namespace resip
