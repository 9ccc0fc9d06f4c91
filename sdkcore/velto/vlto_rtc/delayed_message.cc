/*
 * Orders by time, then sequence: (100, 7) precedes (100, 8), and both precede (101, 2).
 */
#include "velto/vlto_rtc/delayed_message.h"

namespace vlto_rtc {

bool DelayedMessage::comesBefore(const DelayedMessage& other) const {
  if (triggerTimeMs != other.triggerTimeMs) {
    return triggerTimeMs < other.triggerTimeMs;
  }
  return sequence < other.sequence;
}

}  // namespace vlto_rtc
