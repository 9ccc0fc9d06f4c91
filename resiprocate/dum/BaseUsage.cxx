/*
 * Gives a usage access to the application's dialog set and the profile through its own dialog set,
 * and carries out its deferred destruction.
 */
#include "dum/BaseUsage.hxx"

#include "dum/AppDialogSet.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"

namespace resip {

BaseUsage::BaseUsage(DialogUsageManager& dum, DialogSet& dialogSet)
    : Handled(dum.getHandleManager()), mDum(dum), mDialogSet(dialogSet) {}

BaseUsage::~BaseUsage() = default;

AppDialogSetHandle BaseUsage::getAppDialogSet() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialogSet.getAppDialogSet().getHandle();
}

const std::shared_ptr<UserProfile>& BaseUsage::getUserProfile() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialogSet.getUserProfile();
}

void BaseUsage::destroy() {
  if (mDestroyed) {
    return;
  }
  // Set before the calls below, so a nested destroy returns at once.
  mDestroyed = true;
  forgetHandle();
  mDum.bury(detachFromOwner());
}

}  // namespace resip
