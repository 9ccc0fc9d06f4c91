/*
 * Gives the stale-update callback an empty body, so that overriding it stays optional.
 */
#include "dum/ClientPublicationHandler.hxx"

namespace resip {

void ClientPublicationHandler::onStaleUpdate(ClientPublicationHandle /*h*/,
                                             const SipMessage& /*status*/) {}

}  // namespace resip
