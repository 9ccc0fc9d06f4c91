/*
 * Checks the time helpers at their edges: 32-bit wraparound, a swapped runtime clock, out-of-range
 * calendar fields and late timestamps.
 */
#include "velto/vlto_rtc/time_utils.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "velto/vlto_rtc/timestamp_unwrapper.h"

namespace vlto_rtc_test {
namespace {

TEST(TimeUtilsTest, MillisBetween) {
  EXPECT_EQ(vlto_rtc::MillisBetween(5, 7), -2);
  // The difference is taken modulo 2^32: 5 lies six steps after 0xFFFFFFFF, across the wrap.
  EXPECT_EQ(vlto_rtc::MillisBetween32(5, 0xFFFFFFFF), 6);
}

TEST(TimeUtilsTest, ReplacementClockDrivesTheRuntimeClock) {
  const int64_t before = vlto_rtc::RuntimeMillis();
  {
    FakeClock clock;
    const int64_t frozen = vlto_rtc::RuntimeMillis();
    EXPECT_EQ(vlto_rtc::MillisFromNow(25), frozen + 25);
    clock.advanceMs(1500);
    EXPECT_EQ(vlto_rtc::RuntimeMillis(), frozen + 1500);
    EXPECT_EQ(vlto_rtc::RuntimeMicros(), (frozen + 1500) * 1000);
  }
  // The fake clock is gone here, so time is real again and must not lie before the first reading.
  EXPECT_GE(vlto_rtc::RuntimeMillis(), before);
  EXPECT_GE(vlto_rtc::MonotonicMillis(), before);
}

TEST(TimeUtilsTest, UtcFieldsToSeconds) {
  struct Case {
    int year, month, day, hour, minute, second;
    int64_t expected;
  };
  // Months count from 0, so {2000, 2, 1} is 1 March. 29 February passes in 2000 but not in 2100,
  // which is no leap year; rejected fields give -1.
  const Case cases[] = {
      {1970, 0, 1, 0, 0, 0, 0},           {2000, 2, 1, 0, 0, 0, 951868800},
      {2000, 1, 29, 12, 0, 0, 951825600}, {2100, 1, 29, 0, 0, 0, -1},
      {1969, 11, 31, 0, 0, 0, -1},        {2020, 12, 1, 0, 0, 0, -1},
      {2020, 0, 1, 24, 0, 0, -1},         {2020, 0, 1, 0, 60, 0, -1},
  };
  for (const Case& c : cases) {
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    EXPECT_EQ(vlto_rtc::utcFieldsToSeconds(fields), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(TimestampUnwrapperTest, CountsWrapsAndPlacesLateTimestampsBeforeThem) {
  vlto_rtc::TimestampUnwrapper unwrapper;
  EXPECT_EQ(unwrapper.unwrap(0xFFFFFFF0), 0xFFFFFFF0);
  EXPECT_EQ(unwrapper.unwrap(5), 0x100000005);
  // Eleven steps behind 5, so it belongs before the wrap; the next value, 6, must not count a
  // second wrap.
  EXPECT_EQ(unwrapper.unwrap(0xFFFFFFFA), 0xFFFFFFFA);
  EXPECT_EQ(unwrapper.unwrap(6), 0x100000006);
}

}  // namespace
}  // namespace vlto_rtc_test
