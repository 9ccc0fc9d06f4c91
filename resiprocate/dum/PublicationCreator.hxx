#pragma once

#include <cstdint>
#include <memory>

#include "dum/BaseCreator.hxx"
#include "rutil/Data.hxx"

namespace resip {

class Contents;

// Builds the initial PUBLISH (RFC 3903 section 4.1): Event, Expires and the
// whole state as body.
class PublicationCreator : public BaseCreator {
 public:
  PublicationCreator(DialogUsageManager& dum, const NameAddr& target,
                     std::shared_ptr<UserProfile> userProfile, const Contents& body,
                     const Data& eventType, uint32_t expiresSeconds);
};

}  // namespace resip
