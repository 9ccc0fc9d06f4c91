#pragma once

#include <cstdint>

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// What the application hears of subscriptions that peers hold on it for one
// event package (also the implicit "refer" subscriptions of REFER). Called
// on the dialog usage manager's thread.
class ServerSubscriptionHandler {
 public:
  virtual ~ServerSubscriptionHandler() = default;

  // A new SUBSCRIBE: answer it with accept or reject and send, then NOTIFY.
  virtual void onNewSubscription(ServerSubscriptionHandle h, const SipMessage& sub) = 0;
  // A REFER that carries an implicit subscription. By default treated as
  // onNewSubscription.
  virtual void onNewSubscriptionFromRefer(ServerSubscriptionHandle h, const SipMessage& refer);
  // A refreshing SUBSCRIBE; the dialog layer answers it with 200 and a
  // NOTIFY of the current state after this call. By default nothing.
  virtual void onRefresh(ServerSubscriptionHandle h, const SipMessage& sub);
  // The subscription ended; it is gone after this call.
  virtual void onTerminated(ServerSubscriptionHandle h) = 0;
  // Every message the subscription is about to send, for the application to
  // add to. By default nothing.
  virtual void onReadyToSend(ServerSubscriptionHandle h, SipMessage& msg);
  // The subscriber rejected a NOTIFY (an error answer); the subscription
  // ends. By default nothing.
  virtual void onNotifyRejected(ServerSubscriptionHandle h, const SipMessage& msg);
  // A NOTIFY timed out or could not be sent; the subscription ends. By
  // default nothing.
  virtual void onError(ServerSubscriptionHandle h, const SipMessage& msg);
  // The subscriber unsubscribed; notify is the final NOTIFY about to go out.
  // By default nothing.
  virtual void onExpiredByClient(ServerSubscriptionHandle h, const SipMessage& sub,
                                 SipMessage& notify);
  // The subscription expired; notify is the final NOTIFY about to go out. By
  // default nothing.
  virtual void onExpired(ServerSubscriptionHandle h, SipMessage& notify);
  // A subscription time to grant when the SUBSCRIBE asks for none. By
  // default none (the SUBSCRIBE's or 3600 seconds).
  virtual bool hasDefaultExpires() const;
  virtual uint32_t getDefaultExpires() const;
};

}  // namespace resip
