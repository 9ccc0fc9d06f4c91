/*
 * Prepares a MESSAGE request in the constructor by building a general initial request and then
 * taking out its Contact.
 */
#include "dum/PagerMessageCreator.hxx"

#include "stack/SipMessage.hxx"

namespace resip {

PagerMessageCreator::PagerMessageCreator(DialogUsageManager& dum, const NameAddr& target,
                                         std::shared_ptr<UserProfile> userProfile)
    : BaseCreator(dum, std::move(userProfile)) {
  makeInitialRequest(target, MESSAGE);
  mLastRequest->remove(h_Contacts);
}

}  // namespace resip
