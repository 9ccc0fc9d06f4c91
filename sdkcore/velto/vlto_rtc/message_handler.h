#ifndef VELTO_VLTO_RTC_MESSAGE_HANDLER_H_
#define VELTO_VLTO_RTC_MESSAGE_HANDLER_H_

namespace vlto_rtc {

struct Message;

// Receives messages posted or sent to it.
class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  // Removes every message still addressed to this handler from every live
  // queue (deleting the payloads) and releases senders blocked on it. It must
  // not run while another thread is inside OnMessage of this handler.
  virtual ~MessageHandler();

  // Runs on the thread of the queue (or the receiving thread of a Send) for a
  // message addressed to this handler. `message` is valid only for the call;
  // the handler owns message->data from now on and must delete it.
  virtual void OnMessage(Message* message) = 0;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MESSAGE_HANDLER_H_
