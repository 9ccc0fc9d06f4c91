#ifndef VELTO_VLTO_RTC_MESSAGE_DATA_H_
#define VELTO_VLTO_RTC_MESSAGE_DATA_H_

namespace vlto_rtc {

// The payload of a message. The poster allocates it with new; the queue owns
// it while the message waits; the handler owns it from OnMessage on and
// deletes it. A message removed undispatched has its payload deleted by the
// runtime.
class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData();
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MESSAGE_DATA_H_
