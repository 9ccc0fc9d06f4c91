#ifndef VELTO_VLTO_RTC_NULL_SOCKET_SERVER_H_
#define VELTO_VLTO_RTC_NULL_SOCKET_SERVER_H_

#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/socket_server.h"

namespace vlto_rtc {

// A socket server without sockets: waiting is waiting on an event that
// WakeUp sets. A wake-up while nobody waits ends the next Wait at once.
class NullSocketServer : public SocketServer {
 public:
  NullSocketServer();

  bool Wait(int milliseconds, bool processIo) override;
  void WakeUp() override;

 private:
  Event event_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_NULL_SOCKET_SERVER_H_
