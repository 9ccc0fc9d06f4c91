#ifndef VELTO_VLTO_RTC_MESSAGE_H_
#define VELTO_VLTO_RTC_MESSAGE_H_

#include <cstdint>
#include <list>

#include "velto/vlto_rtc/location.h"

namespace vlto_rtc {

class MessageData;
class MessageHandler;

// In a clearing request: every id.
constexpr uint32_t AnyMessageId = 0xFFFFFFFF;
// A dispose marker: never handed to a handler; the queue deletes its payload.
constexpr uint32_t DisposeMessageId = 0xFFFFFFFE;

// A queued message, copied by value. `data` is owned by whoever holds the
// message (see MessageData).
struct Message {
  // True when `handler` is null or equals this message's handler, and `id`
  // is AnyMessageId or equals this message's id.
  bool Matches(const MessageHandler* handler, uint32_t id) const;

  Location postedFrom;
  MessageHandler* handler = nullptr;  // Not owned; null only in dispose markers.
  uint32_t id = 0;
  MessageData* data = nullptr;
  // 0, or for a time-sensitive post the posting time plus the allowed latency.
  int64_t timestamp = 0;
};

using MessageList = std::list<Message>;

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MESSAGE_H_
