#pragma once

#include <memory>

#include "dum/Handles.hxx"

namespace resip {

class Contents;
class SipMessage;

// Results of the MESSAGE requests a ClientPagerMessage sends, one per page,
// in the order sent. Called on the dialog usage manager's thread.
class ClientPagerMessageHandler {
 public:
  virtual ~ClientPagerMessageHandler() = default;

  virtual void onSuccess(ClientPagerMessageHandle h, const SipMessage& status) = 0;
  // contents is the body of the page that failed, handed back.
  virtual void onFailure(ClientPagerMessageHandle h, const SipMessage& status,
                         std::unique_ptr<Contents> contents) = 0;
};

}  // namespace resip
