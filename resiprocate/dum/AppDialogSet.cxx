#include "dum/AppDialogSet.hxx"

#include "dum/AppDialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"

namespace resip {

AppDialogSet::AppDialogSet(DialogUsageManager& dum) : Handled(dum.getHandleManager()), mDum(dum) {}

AppDialogSet::~AppDialogSet() = default;

void AppDialogSet::end() {
  if (mDialogSet != nullptr) {
    mDialogSet->end();
  }
}

void AppDialogSet::destroy() {
  if (mDialogSet != nullptr) {
    mDialogSet->end();
    return;
  }
  delete this;
}

std::shared_ptr<UserProfile> AppDialogSet::getUserProfile() {
  return mDialogSet != nullptr ? mDialogSet->getUserProfile() : nullptr;
}

std::shared_ptr<UserProfile> AppDialogSet::selectUASUserProfile(const SipMessage& /*request*/) {
  return mDum.getMasterProfile();
}

AppDialog* AppDialogSet::createAppDialog(const SipMessage& /*msg*/) {
  return new AppDialog(mDum);
}

const DialogSetId& AppDialogSet::getDialogSetId() const {
  static const DialogSetId kNone;
  return mDialogSet != nullptr ? mDialogSet->getId() : kNone;
}

}  // namespace resip
