/*
 * Default behaviour for the subscription events an application need not handle: the notifications
 * do nothing, and a REFER's implicit subscription is passed on to onNewSubscription, so one
 * override can serve both kinds.
 */
#include "dum/ServerSubscriptionHandler.hxx"

namespace resip {

void ServerSubscriptionHandler::onNewSubscriptionFromRefer(ServerSubscriptionHandle h,
                                                           const SipMessage& refer) {
  onNewSubscription(h, refer);
}

void ServerSubscriptionHandler::onRefresh(ServerSubscriptionHandle /*h*/,
                                          const SipMessage& /*sub*/) {}

void ServerSubscriptionHandler::onReadyToSend(ServerSubscriptionHandle /*h*/, SipMessage& /*msg*/) {
}

void ServerSubscriptionHandler::onNotifyRejected(ServerSubscriptionHandle /*h*/,
                                                 const SipMessage& /*msg*/) {}

void ServerSubscriptionHandler::onError(ServerSubscriptionHandle /*h*/, const SipMessage& /*msg*/) {
}

void ServerSubscriptionHandler::onExpiredByClient(ServerSubscriptionHandle /*h*/,
                                                  const SipMessage& /*sub*/,
                                                  SipMessage& /*notify*/) {}

void ServerSubscriptionHandler::onExpired(ServerSubscriptionHandle /*h*/, SipMessage& /*notify*/) {}

// ServerSubscription reads getDefaultExpires only when this returns true, so overriding the value
// alone changes nothing; its own fallback is 3600 seconds as well.
bool ServerSubscriptionHandler::hasDefaultExpires() const {
  return false;
}

uint32_t ServerSubscriptionHandler::getDefaultExpires() const {
  return 3600;
}

}  // namespace resip
