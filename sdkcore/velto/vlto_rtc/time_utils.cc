/*
 * Reads the system clocks, converts their units and turns UTC calendar fields into seconds since
 * 1970. The Runtime functions all go through RuntimeNanos, so swapping one atomic pointer changes
 * the time for them and for MillisFromNow, while the monotonic and wall-clock functions ignore it.
 */
#include "velto/vlto_rtc/time_utils.h"

#include <sys/time.h>

#include <atomic>

namespace vlto_rtc {
namespace {

std::atomic<RuntimeClock*> gRuntimeClock{nullptr};

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 1 && isLeapYear(year)) ? 29 : kDays[month];
}

bool utcFieldsValid(const std::tm& fields) {
  const int year = fields.tm_year + 1900;
  // The month is checked before daysInMonth uses it as an array index.
  if (year < 1970 || fields.tm_mon < 0 || fields.tm_mon > 11) {
    return false;
  }
  const int day0 = fields.tm_mday - 1;
  return day0 >= 0 && day0 < daysInMonth(year, fields.tm_mon) && fields.tm_hour >= 0 &&
         fields.tm_hour <= 23 && fields.tm_min >= 0 && fields.tm_min <= 59 && fields.tm_sec >= 0 &&
         fields.tm_sec <= 59;
}

}  // namespace

RuntimeClock* setRuntimeClock(RuntimeClock* clock) {
  return gRuntimeClock.exchange(clock);
}

int64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t MonotonicMillis() {
  return MonotonicNanos() / kNanosPerMilli;
}

int64_t RuntimeNanos() {
  // Loaded once, so a concurrent swap cannot change the pointer between the null test and the
  // call.
  const RuntimeClock* clock = gRuntimeClock.load(std::memory_order_acquire);
  return clock != nullptr ? clock->nanos() : MonotonicNanos();
}

int64_t RuntimeMillis() {
  return RuntimeNanos() / kNanosPerMilli;
}

int64_t RuntimeMicros() {
  return RuntimeNanos() / kNanosPerMicro;
}

uint32_t RuntimeMillis32() {
  // Keeps the low 32 bits, which wrap after about 49.7 days.
  return static_cast<uint32_t>(RuntimeMillis());
}

int64_t MillisFromNow(int64_t delayMs) {
  return RuntimeMillis() + delayMs;
}

int64_t MillisBetween(int64_t later, int64_t earlier) {
  return later - earlier;
}

int32_t MillisBetween32(uint32_t later, uint32_t earlier) {
  // Unsigned subtraction carries across a wrap: later 5 and earlier 0xFFFFFFFB give 10. The sign
  // is right while the two are less than 2^31 ms apart.
  return static_cast<int32_t>(later - earlier);
}

int64_t WallClockMicros() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * kMicrosPerSecond + tv.tv_usec;
}

int64_t utcFieldsToSeconds(const std::tm& fields) {
  static const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (!utcFieldsValid(fields)) {
    return -1;
  }
  const int64_t year = fields.tm_year + 1900;
  // Leap days since 1970, counted up to and including this year.
  int64_t days = fields.tm_mday - 1 + kDaysBeforeMonth[fields.tm_mon] + (year / 4 - 492) -
                 (year / 100 - 19) + (year / 400 - 4);
  // In January and February this year's leap day, already counted above, is still to come. For 1
  // January 1972 the count goes from 1 back to 0, giving 2 * 365 = 730 days.
  if (isLeapYear(static_cast<int>(year)) && fields.tm_mon <= 1) {
    days -= 1;
  }
  return ((((year - 1970) * 365 + days) * 24 + fields.tm_hour) * 60 + fields.tm_min) * 60 +
         fields.tm_sec;
}

}  // namespace vlto_rtc
