#include "rutil/ResipClock.hxx"

#include <sys/time.h>

namespace resip {

uint64_t ResipClock::getSystemTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ULL + static_cast<uint64_t>(now.tv_usec);
}

uint64_t ResipClock::getSystemTimeMs() {
  return getSystemTime() / 1000U;
}

uint64_t ResipClock::getSystemTimeSecs() {
  return getSystemTime() / 1000000U;
}

uint64_t ResipClock::getNtpTime() {
  return toNtpTime(getSystemTime());
}

uint64_t ResipClock::toNtpTime(uint64_t unixMicroSec) {
  const uint64_t seconds = unixMicroSec / 1000000U + NtpUnixEpochOffsetSecs;
  const uint64_t fraction = ((unixMicroSec % 1000000U) << 32) / 1000000U;
  // The era wraps in 2036 (RFC 5905 section 6); keeping the low 32 bits of the
  // seconds is what the wire format carries.
  return (seconds << 32) | fraction;
}

}  // namespace resip
