#pragma once

#include <cstdint>
#include <memory>

#include "dum/BaseCreator.hxx"

namespace resip {

// Builds the initial REGISTER (RFC 3261 section 10.2): request URI without
// user part, To and From the address of record, Expires, this side's Contact
// tagged by ClientRegistration::tagContact, Supported: outbound and path
// when the profile asks for outbound, then the profile's extra headers in
// list order.
class RegistrationCreator : public BaseCreator {
 public:
  RegistrationCreator(DialogUsageManager& dum, const NameAddr& target,
                      std::shared_ptr<UserProfile> userProfile, uint32_t registrationTime);
};

}  // namespace resip
