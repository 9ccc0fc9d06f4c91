/*
 * Builds the whole INVITE inside the constructor: the base makes the request, then the code below
 * edits it in place through mLastRequest.
 */
#include "dum/InviteSessionCreator.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/InviteSessionHelpers.hxx"
#include "dum/InviteSessionTimer.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

InviteSessionCreator::InviteSessionCreator(DialogUsageManager& dum, const NameAddr& target,
                                           std::shared_ptr<UserProfile> userProfile,
                                           const Contents* initialOffer)
    : BaseCreator(dum, std::move(userProfile)) {
  makeInitialRequest(target, INVITE);
  SipMessage& invite = *mLastRequest;
  const MasterProfile& master = *dum.getMasterProfile();
  switch (master.getUacReliableProvisionalMode()) {
    case MasterProfile::Never:
      break;
    case MasterProfile::Required:
      // Required falls through, so 100rel lands in both Require and Supported; Never adds it to
      // neither.
      invite::addToken(invite, h_Requires, "100rel");
      [[fallthrough]];
    case MasterProfile::SupportedEssential:
    case MasterProfile::Supported:
      invite::addToken(invite, h_Supporteds, "100rel");
      break;
  }
  // Reads mUserProfile because the userProfile parameter was already moved into the base.
  InviteSessionTimer(*mUserProfile, master).addToRequest(invite);
  // Without an offer the INVITE goes out with no body, which leaves the offer to the peer.
  if (initialOffer != nullptr) {
    invite.setContents(initialOffer);
  }
}

}  // namespace resip
