/*
 * Builds the first request of a dialog set in steps: Contact, the request itself, capabilities,
 * then the profile's decorations. The shorter overload only fills in the default From.
 */
#include "dum/BaseCreator.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/UserProfile.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

BaseCreator::BaseCreator(DialogUsageManager& dum, std::shared_ptr<UserProfile> userProfile)
    : mDum(dum), mUserProfile(std::move(userProfile)) {}

BaseCreator::~BaseCreator() = default;

void BaseCreator::makeInitialRequest(const NameAddr& target, MethodTypes method) {
  makeInitialRequest(target, mUserProfile->getDefaultFrom(), method);
}

void BaseCreator::makeInitialRequest(const NameAddr& target, const NameAddr& from,
                                     MethodTypes method) {
  const NameAddr contact = mDum.makeContact(*mUserProfile, from);
  std::unique_ptr<SipMessage> request = method == REGISTER
                                            ? Helper::makeRegister(target, from, contact)
                                            : Helper::makeRequest(target, from, contact, method);
  mDum.addCapabilities(*request, *mUserProfile, method);
  mDum.decorateRequest(*request, *mUserProfile, true);
  // Stored only once it is complete. The unique owner becomes a shared one here, and a request
  // held from an earlier call is released.
  mLastRequest = std::move(request);
}

}  // namespace resip
