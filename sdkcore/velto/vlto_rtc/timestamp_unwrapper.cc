/*
 * Widens 32-bit timestamps by counting wraps and adding the count as the upper half of the result.
 */
#include "velto/vlto_rtc/timestamp_unwrapper.h"

namespace vlto_rtc {

int64_t TimestampUnwrapper::unwrap(uint32_t timestamp) {
  if (wraps_ == -1) {
    lastTimestamp_ = timestamp;
    wraps_ = 0;
    return timestamp;
  }
  if (timestamp < lastTimestamp_) {
    if (lastTimestamp_ >= 0xF0000000u && timestamp < 0x0FFFFFFFu) {
      ++wraps_;
    }
  } else if (timestamp - lastTimestamp_ > 0xF0000000u) {
    // With wraps_ 1 and last 5, a late 0xFFFFFFFE yields 4294967294; lastTimestamp_ is kept, so
    // the next value does not count a second wrap.
    return static_cast<int64_t>(timestamp) + ((wraps_ - 1) << 32);
  }
  lastTimestamp_ = timestamp;
  return static_cast<int64_t>(timestamp) + (wraps_ << 32);
}

}  // namespace vlto_rtc
