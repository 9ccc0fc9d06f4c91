#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// What the application hears when our INVITE is redirected (3xx) and the
// RedirectManager tries the Contacts it gave. Called on the dialog usage
// manager's thread.
class RedirectHandler {
 public:
  virtual ~RedirectHandler() = default;

  // A 3xx answered our INVITE; its Contacts join the targets to try.
  virtual void onRedirectReceived(AppDialogSetHandle h, const SipMessage& response) = 0;
  // The INVITE is about to go again to the next target (request's
  // Request-URI); false stops: the INVITE fails with the last answer.
  virtual bool onTryingNextTarget(AppDialogSetHandle h, const SipMessage& request) = 0;
};

}  // namespace resip
