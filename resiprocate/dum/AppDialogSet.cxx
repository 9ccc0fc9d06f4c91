/*
 * Passes the application's requests on to the bound dialog set and supplies defaults for the hooks
 * that a subclass may override. Before binding, queries return null or an empty id and end does
 * nothing.
 */
#include "dum/AppDialogSet.hxx"

#include "dum/AppDialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"

namespace resip {

AppDialogSet::AppDialogSet(DialogUsageManager& dum) : Handled(dum.getHandleManager()), mDum(dum) {}

AppDialogSet::~AppDialogSet() = default;

void AppDialogSet::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mDialogSet != nullptr) {
    mDialogSet->end();
  }
}

void AppDialogSet::destroy() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mDialogSet != nullptr) {
    mDialogSet->end();
    // Without this return the object would be deleted while the set still owns it.
    return;
  }
  // Requires an object made with new; no member may be touched afterwards.
  delete this;
}

std::shared_ptr<UserProfile> AppDialogSet::getUserProfile() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialogSet != nullptr ? mDialogSet->getUserProfile() : nullptr;
}

std::shared_ptr<UserProfile> AppDialogSet::selectUASUserProfile(const SipMessage& /*request*/) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.getMasterProfile();
}

AppDialog* AppDialogSet::createAppDialog(const SipMessage& /*msg*/) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return new AppDialog(mDum);
}

const DialogSetId& AppDialogSet::getDialogSetId() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Static, so the returned reference stays valid after the call.
  static const DialogSetId kNone;
  return mDialogSet != nullptr ? mDialogSet->getId() : kNone;
}

}  // namespace resip
