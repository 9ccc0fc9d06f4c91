#pragma once

#include <memory>

#include "dum/BaseCreator.hxx"

namespace resip {

// Builds the MESSAGE (RFC 3428) that a ClientPagerMessage copies for each
// page: no body and no Contact (it makes no dialog).
class PagerMessageCreator : public BaseCreator {
 public:
  PagerMessageCreator(DialogUsageManager& dum, const NameAddr& target,
                      std::shared_ptr<UserProfile> userProfile);
};

}  // namespace resip
