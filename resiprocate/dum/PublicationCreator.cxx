/*
 * Builds a complete PUBLISH in the constructor: a general initial request comes first, then the
 * Contact is dropped and the event type, lifetime and body are filled in.
 */
#include "dum/PublicationCreator.hxx"

#include "stack/SipMessage.hxx"

namespace resip {

PublicationCreator::PublicationCreator(DialogUsageManager& dum, const NameAddr& target,
                                       std::shared_ptr<UserProfile> userProfile,
                                       const Contents& body, const Data& eventType,
                                       uint32_t expiresSeconds)
    : BaseCreator(dum, std::move(userProfile)) {
  // Has to run first, as the lines below edit the request in mLastRequest.
  makeInitialRequest(target, PUBLISH);
  SipMessage& request = *mLastRequest;
  // A PUBLISH makes no dialog: it needs no Contact (RFC 3903 section 4.1).
  request.remove(h_Contacts);
  request.header(h_Event).value() = eventType;
  request.header(h_Expires).value() = expiresSeconds;
  request.setContents(&body);
}

}  // namespace resip
