#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// An incoming MESSAGE outside a dialog. Called on the dialog usage manager's
// thread; answer it through the handle (accept or reject, then send).
class ServerPagerMessageHandler {
 public:
  virtual ~ServerPagerMessageHandler() = default;

  virtual void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& message) = 0;
};

}  // namespace resip
