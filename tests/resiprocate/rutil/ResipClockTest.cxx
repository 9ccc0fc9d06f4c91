/*
 * Compares wall-clock readings with time() and NTP conversion with fixed stamps. One microsecond
 * reading is taken between two time() calls, and the coarser units are read after it.
 */
#include "rutil/ResipClock.hxx"

#include <gtest/gtest.h>

#include <ctime>

namespace resip {
namespace {

TEST(ResipClockTest, SystemTimeFollowsTheWallClock) {
  const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  const uint64_t micro = ResipClock::getSystemTime();
  const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
  // time() may read a coarser clock, so allow a second either way.
  EXPECT_GE(micro / 1000000 + 1, before);
  EXPECT_LE(micro / 1000000, after + 1);
  // Read after micro, so on a clock that is not set back these are equal or later.
  EXPECT_GE(ResipClock::getSystemTimeMs(), micro / 1000);
  EXPECT_GE(ResipClock::getSystemTimeSecs(), micro / 1000000);
}

TEST(ResipClockTest, NtpTimeStampsSplitSecondsAndFraction) {
  struct Case {
    uint64_t unixMicroSec;
    uint64_t ntp;
  };
  // The high 32 bits hold seconds since 1900 and the low 32 a binary fraction: 1250000 gives
  // 2208988800 + 1 seconds and a quarter of 2^32, 0x40000000.
  const Case cases[] = {
      {0, 2208988800ULL << 32},
      {500000, (2208988800ULL << 32) | 0x80000000ULL},
      {1000000, 2208988801ULL << 32},
      {1250000, (2208988801ULL << 32) | 0x40000000ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResipClock::toNtpTime(c.unixMicroSec), c.ntp) << c.unixMicroSec;
  }
  EXPECT_GE(ResipClock::getNtpTime() >> 32, ResipClock::NtpUnixEpochOffsetSecs);
}

}  // namespace
}  // namespace resip
