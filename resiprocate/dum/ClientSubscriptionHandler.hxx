#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// What the application hears of the subscriptions it made for one event
// package. Called on the dialog usage manager's thread. Each NOTIFY must be
// answered with ClientSubscription::acceptUpdate or rejectUpdate; one left
// unanswered is accepted with 200 when the next one arrives.
class ClientSubscriptionHandler {
 public:
  virtual ~ClientSubscriptionHandler() = default;

  // A NOTIFY with Subscription-State pending, active, or another value.
  // outOfOrder: its CSeq is lower than one already seen (a late NOTIFY).
  virtual void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& notify,
                               bool outOfOrder) = 0;
  virtual void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& notify,
                              bool outOfOrder) = 0;
  virtual void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& notify,
                                 bool outOfOrder) = 0;
  // The subscription ended: by a NOTIFY with state terminated, a failure
  // answer to the SUBSCRIBE (msg is that answer), or no NOTIFY in time (msg
  // is null). It is gone after this call.
  virtual void onTerminated(ClientSubscriptionHandle h, const SipMessage* msg) = 0;
  // The first NOTIFY of the subscription arrived (before its update call).
  virtual void onNewSubscription(ClientSubscriptionHandle h, const SipMessage& notify) = 0;
  // The subscription ended in a way that allows subscribing again (a
  // time-out, a 503, a termination with reason deactivated, probation,
  // timeout or giveup). retrySeconds is the peer's minimum (Retry-After), or
  // 0. Answer -1 not to retry (onTerminated follows), else the seconds after
  // which the SUBSCRIBE goes out again.
  virtual int onRequestRetry(ClientSubscriptionHandle h, int retrySeconds,
                             const SipMessage& msg) = 0;
};

}  // namespace resip
