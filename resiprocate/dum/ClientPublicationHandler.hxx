#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// What the application hears of its publications (RFC 3903). Called on the
// dialog usage manager's thread.
class ClientPublicationHandler {
 public:
  virtual ~ClientPublicationHandler() = default;

  // A PUBLISH was accepted (the first one, a refresh or an update).
  virtual void onSuccess(ClientPublicationHandle h, const SipMessage& status) = 0;
  // The publication was removed (answer to the PUBLISH with expiry 0); it
  // is gone after this call.
  virtual void onRemove(ClientPublicationHandle h, const SipMessage& status) = 0;
  // The publication failed for good; it is gone after this call.
  virtual void onFailure(ClientPublicationHandle h, const SipMessage& status) = 0;
  // A PUBLISH failed; retrySeconds is the server's Retry-After or 0. Answer
  // -1 for no retry (onFailure follows), else the seconds to wait.
  virtual int onRequestRetry(ClientPublicationHandle h, int retrySeconds,
                             const SipMessage& status) = 0;
  // The server no longer knew the entity tag (412): the publication starts
  // afresh with its whole state. By default nothing.
  virtual void onStaleUpdate(ClientPublicationHandle h, const SipMessage& status);
};

}  // namespace resip
