#ifndef VELTO_VLTO_RTC_SOCKET_SERVER_H_
#define VELTO_VLTO_RTC_SOCKET_SERVER_H_

namespace vlto_rtc {

class MessageQueue;

// What a message queue blocks on while it has nothing to hand out.
class SocketServer {
 public:
  static constexpr int kForever = -1;

  virtual ~SocketServer() = default;
  // Tells the server which queue it serves now (null: none).
  virtual void SetMessageQueue(MessageQueue* queue) { (void)queue; }
  // Blocks up to `milliseconds` (kForever: no limit) or until WakeUp; false
  // aborts the waiting Get of the queue.
  virtual bool Wait(int milliseconds, bool processIo) = 0;
  // Ends the current Wait, or the next one when nobody waits. Any thread.
  virtual void WakeUp() = 0;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SOCKET_SERVER_H_
