/*
 * Builds the REGISTER for an account: on top of the general initial request it sets the lifetime,
 * lets ClientRegistration tag the Contact, and adds what the user profile asks for.
 */
#include "dum/RegistrationCreator.hxx"

#include "dum/ClientRegistration.hxx"
#include "dum/UserProfile.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

RegistrationCreator::RegistrationCreator(DialogUsageManager& dum, const NameAddr& target,
                                         std::shared_ptr<UserProfile> userProfile,
                                         uint32_t registrationTime)
    : BaseCreator(dum, std::move(userProfile)) {
  makeInitialRequest(target, target, REGISTER);
  SipMessage& request = *mLastRequest;
  request.header(h_Expires).value() = registrationTime;
  // Works on the first Contact, so the request must already have one here.
  ClientRegistration::tagContact(request.header(h_Contacts).front(), mDum, *mUserProfile);
  if (mUserProfile->clientOutboundEnabled()) {
    for (const char* tag : {"outbound", "path"}) {
      Token token;
      token.value() = tag;
      // Appended, so option tags already in Supported are kept.
      request.header(h_Supporteds).push_back(token);
    }
  }
  for (const auto& [name, value] : mUserProfile->getExtraHeaders()) {
    request.addHeaderByName(name, value);
  }
}

}  // namespace resip
