#ifndef VELTO_VLTO_RTC_TIME_UTILS_H_
#define VELTO_VLTO_RTC_TIME_UTILS_H_

#include <cstdint>
#include <ctime>

namespace vlto_rtc {

constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerMicro = 1000;
constexpr int64_t kMicrosPerSecond = 1000000;

// A replacement for the runtime clock (tests install one to control time).
class RuntimeClock {
 public:
  virtual ~RuntimeClock() = default;
  virtual int64_t nanos() const = 0;
};

// Installs a replacement clock (null restores the monotonic clock) and returns
// the previous one. Meant for set-up; the caller keeps ownership.
RuntimeClock* setRuntimeClock(RuntimeClock* clock);

// The system monotonic clock, ignoring any installed replacement.
int64_t MonotonicNanos();
int64_t MonotonicMillis();

// The runtime clock: monotonic unless a replacement is installed.
int64_t RuntimeNanos();
int64_t RuntimeMillis();
int64_t RuntimeMicros();
uint32_t RuntimeMillis32();

int64_t MillisFromNow(int64_t delayMs);
int64_t MillisBetween(int64_t later, int64_t earlier);
int32_t MillisBetween32(uint32_t later, uint32_t earlier);

// Wall-clock time in microseconds since 1970-01-01 UTC.
int64_t WallClockMicros();

// Seconds since 1970-01-01 00:00:00 UTC for broken-down UTC fields (tm_year,
// tm_mon, tm_mday, tm_hour, tm_min, tm_sec), or -1 when a field is out of range.
int64_t utcFieldsToSeconds(const std::tm& fields);

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_TIME_UTILS_H_
