#pragma once

#include <cstdint>

namespace resip {

// Readings of the wall clock: for time stamps that leave the process (SDP
// origin versions, Date headers, RTCP/NTP times, registration records). It may
// jump when the system time is set; use Timer for intervals. Any thread may
// call these.
class ResipClock {
 public:
  // Seconds from the NTP era origin (1900-01-01) to the Unix epoch.
  static constexpr uint64_t NtpUnixEpochOffsetSecs = 2208988800ULL;

  // Microseconds since the Unix epoch.
  static uint64_t getSystemTime();
  static uint64_t getSystemTimeMs();
  static uint64_t getSystemTimeSecs();

  // The current time as a 64-bit NTP time stamp (RFC 5905): seconds since 1900
  // in the upper 32 bits, the binary fraction of a second in the lower 32.
  static uint64_t getNtpTime();
  // The NTP time stamp of a wall-clock reading in Unix microseconds.
  static uint64_t toNtpTime(uint64_t unixMicroSec);
};

}  // namespace resip
