#ifndef VELTO_VLTO_RTC_TIMESTAMP_UNWRAPPER_H_
#define VELTO_VLTO_RTC_TIMESTAMP_UNWRAPPER_H_

#include <cstdint>

namespace vlto_rtc {

// Turns wrapping 32-bit timestamps into 64-bit ones. A timestamp from just
// before the last wrap that arrives late is placed before it.
class TimestampUnwrapper {
 public:
  int64_t unwrap(uint32_t timestamp);

 private:
  uint32_t lastTimestamp_ = 0;
  int64_t wraps_ = -1;  // -1: nothing seen yet.
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_TIMESTAMP_UNWRAPPER_H_
