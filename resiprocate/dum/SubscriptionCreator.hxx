#pragma once

#include <cstdint>
#include <memory>

#include "dum/BaseCreator.hxx"
#include "rutil/Data.hxx"

namespace resip {

class Mime;

// Builds the initial SUBSCRIBE (RFC 6665 section 4.1.2.1): Event, Expires,
// and Accept with the given type (else the types the master profile takes in
// NOTIFY, when it names any).
class SubscriptionCreator : public BaseCreator {
 public:
  SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                      std::shared_ptr<UserProfile> userProfile, const Data& eventType,
                      uint32_t subscriptionTime, const Mime* accept = nullptr);
};

}  // namespace resip
