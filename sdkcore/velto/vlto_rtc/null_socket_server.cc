/*
 * Sleeps on one event; Wait returns true even on a timeout, so it never aborts MessageQueue::Get.
 */
#include "velto/vlto_rtc/null_socket_server.h"

namespace vlto_rtc {

NullSocketServer::NullSocketServer() : event_(false, false) {}

bool NullSocketServer::Wait(int milliseconds, bool /*processIo*/) {
  event_.Wait(milliseconds);
  return true;
}

void NullSocketServer::WakeUp() {
  event_.Set();
}

}  // namespace vlto_rtc
