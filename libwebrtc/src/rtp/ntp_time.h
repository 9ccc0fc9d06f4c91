#ifndef LIBWEBRTC_SRC_RTP_NTP_TIME_H_
#define LIBWEBRTC_SRC_RTP_NTP_TIME_H_

#include <chrono>
#include <cstdint>

namespace libwebrtc {

// The wall-clock time as a 64-bit NTP timestamp (seconds since 1900 in the
// upper half, the fraction in the lower), as RTCP sender reports carry it.
inline uint64_t ntpNow() {
  constexpr uint64_t kSecondsFrom1900To1970 = 2208988800ULL;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
  const uint64_t seconds = static_cast<uint64_t>(micros / 1000000) + kSecondsFrom1900To1970;
  const uint64_t fraction = (static_cast<uint64_t>(micros % 1000000) << 32) / 1000000;
  return (seconds << 32) | fraction;
}

// Microseconds of the steady clock, the time base of the media path.
inline int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_NTP_TIME_H_
