#pragma once

#include <memory>

#include "dum/BaseCreator.hxx"

namespace resip {

// Builds a request outside any dialog (OPTIONS, NOTIFY, REFER, INFO ...).
class OutOfDialogReqCreator : public BaseCreator {
 public:
  OutOfDialogReqCreator(DialogUsageManager& dum, MethodTypes method, const NameAddr& target,
                        std::shared_ptr<UserProfile> userProfile);
};

}  // namespace resip
