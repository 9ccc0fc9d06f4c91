#ifndef VELTO_VLTO_RTC_DELAYED_MESSAGE_H_
#define VELTO_VLTO_RTC_DELAYED_MESSAGE_H_

#include <cstdint>

#include "velto/vlto_rtc/message.h"

namespace vlto_rtc {

// A message waiting for its trigger time.
struct DelayedMessage {
  // Earlier trigger time first; equal times in posting order (by sequence
  // number, which wraps without a check).
  bool comesBefore(const DelayedMessage& other) const;

  int64_t triggerTimeMs = 0;  // Runtime clock.
  uint32_t sequence = 0;
  Message message;
};

// Heap comparator that keeps the earliest message on top.
struct DelayedMessageLater {
  bool operator()(const DelayedMessage& a, const DelayedMessage& b) const {
    return b.comesBefore(a);
  }
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_DELAYED_MESSAGE_H_
