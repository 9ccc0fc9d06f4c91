/*
 * Makes the first request for whichever method the caller names, leaving all the work to
 * BaseCreator.
 */
#include "dum/OutOfDialogReqCreator.hxx"

namespace resip {

OutOfDialogReqCreator::OutOfDialogReqCreator(DialogUsageManager& dum, MethodTypes method,
                                             const NameAddr& target,
                                             std::shared_ptr<UserProfile> userProfile)
    : BaseCreator(dum, std::move(userProfile)) {
  makeInitialRequest(target, method);
}

}  // namespace resip
