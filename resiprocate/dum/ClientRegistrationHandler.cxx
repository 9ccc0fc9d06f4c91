/*
 * Gives the default answers for handlers that do not override them: a broken flow triggers a
 * refresh, due refreshes go ahead, and background mode is off.
 */
#include "dum/ClientRegistrationHandler.hxx"

#include "dum/ClientRegistration.hxx"

namespace resip {

void ClientRegistrationHandler::onFlowTerminated(ClientRegistrationHandle h) {
  h->requestRefresh();
}

bool ClientRegistrationHandler::onRefreshRequired(ClientRegistrationHandle /*h*/,
                                                  const SipMessage& /*lastRequest*/) {
  return true;
}

bool ClientRegistrationHandler::isAppInBackground(ClientRegistrationHandle /*h*/) {
  return false;
}

}  // namespace resip
