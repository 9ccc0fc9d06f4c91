#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// What the application hears of its client registrations. Called on the
// dialog usage manager's thread; the handle is valid during each call.
class ClientRegistrationHandler {
 public:
  virtual ~ClientRegistrationHandler() = default;

  // The registrar accepted a REGISTER (the first one and every refresh).
  virtual void onSuccess(ClientRegistrationHandle h, const SipMessage& response) = 0;
  // The bindings were removed (answer to a REGISTER with expiry 0); the
  // registration ends after this call.
  virtual void onRemoved(ClientRegistrationHandle h, const SipMessage& response) = 0;
  // A REGISTER failed (an error answer, a time-out, a transport failure).
  // retrySeconds is the registrar's Retry-After, or 0. Answer -1 for no
  // retry of the application's own (the profile's retry time then applies),
  // 0 to send again at once, or seconds to wait (at least retrySeconds).
  virtual int onRequestRetry(ClientRegistrationHandle h, int retrySeconds,
                             const SipMessage& response) = 0;
  // The registration failed for good; it ends after this call.
  virtual void onFailure(ClientRegistrationHandle h, const SipMessage& response) = 0;

  // The flow the registration keeps alive (RFC 5626) broke. By default the
  // registration registers again.
  virtual void onFlowTerminated(ClientRegistrationHandle h);
  // A refresh is due; false leaves the registration to expire. By default
  // true.
  virtual bool onRefreshRequired(ClientRegistrationHandle h, const SipMessage& lastRequest);
  // While true, the registration sends no refreshes and no retries (and the
  // keep-alive manager no pings). By default false.
  virtual bool isAppInBackground(ClientRegistrationHandle h);
};

}  // namespace resip
