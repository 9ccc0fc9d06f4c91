#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// Requests outside any dialog (OPTIONS, NOTIFY without subscription, REFER
// without subscription, INFO ...), both directions, for the methods it is
// installed for. Called on the dialog usage manager's thread.
class OutOfDialogHandler {
 public:
  virtual ~OutOfDialogHandler() = default;

  // Final answers to a request this side sent; the usage ends after the call.
  virtual void onSuccess(ClientOutOfDialogReqHandle h, const SipMessage& response) = 0;
  virtual void onFailure(ClientOutOfDialogReqHandle h, const SipMessage& response) = 0;
  // A peer's request: answer it through the handle (accept, reject or
  // answerOptions, then send).
  virtual void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) = 0;
};

}  // namespace resip
