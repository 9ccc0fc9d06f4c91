/*
 * Builds the first SUBSCRIBE of a subscription: makeInitialRequest creates the request in
 * mLastRequest, and the event, the wanted time and the accepted body types are then written into
 * it.
 */
#include "dum/SubscriptionCreator.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

SubscriptionCreator::SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                                         std::shared_ptr<UserProfile> userProfile,
                                         const Data& eventType, uint32_t subscriptionTime,
                                         const Mime* accept)
    : BaseCreator(dum, std::move(userProfile)) {
  makeInitialRequest(target, SUBSCRIBE);
  SipMessage& request = *mLastRequest;
  request.header(h_Event).value() = eventType;
  request.header(h_Expires).value() = subscriptionTime;
  // Emptied first because the types below are appended; without a given type, those the master
  // profile supports in a NOTIFY are listed.
  request.remove(h_Accepts);
  if (accept != nullptr) {
    request.header(h_Accepts).push_back(*accept);
  } else {
    for (const Mime& type : mDum.getMasterProfile()->getSupportedMimeTypes(NOTIFY)) {
      request.header(h_Accepts).push_back(type);
    }
  }
}

}  // namespace resip
