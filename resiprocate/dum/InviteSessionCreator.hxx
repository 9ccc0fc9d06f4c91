#pragma once

#include <memory>

#include "dum/BaseCreator.hxx"

namespace resip {

class Contents;

// Builds the INVITE of a new call: the profile's From, our Contact and
// capabilities, 100rel in Supported or Require as the client's reliable
// provisional mode says (RFC 3262), the session timer's Session-Expires
// and Min-SE (RFC 4028), and the offer when there is one.
class InviteSessionCreator : public BaseCreator {
 public:
  // initialOffer may be null (an INVITE without offer).
  InviteSessionCreator(DialogUsageManager& dum, const NameAddr& target,
                       std::shared_ptr<UserProfile> userProfile, const Contents* initialOffer);
};

}  // namespace resip
