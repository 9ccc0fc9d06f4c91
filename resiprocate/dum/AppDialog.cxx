/*
 * Answers questions about a dialog by asking the bound Dialog, or gives an empty result while
 * mDialog is null. Each query first checks that it runs on the owner thread.
 */
#include "dum/AppDialog.hxx"

#include "dum/Dialog.hxx"
#include "dum/DialogUsageManager.hxx"

namespace resip {

AppDialog::AppDialog(DialogUsageManager& dum) : Handled(dum.getHandleManager()), mDum(dum) {}

AppDialog::~AppDialog() {
  // Null for an object that never reached a dialog, which has nobody to notify.
  if (mDialog != nullptr) {
    mDialog->forgetAppDialog();
  }
}

const DialogId& AppDialog::getDialogId() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Static because the function returns a reference, which would dangle if it named a local
  // object.
  static const DialogId kNone;
  return mDialog != nullptr ? mDialog->getId() : kNone;
}

InviteSessionHandle AppDialog::getInviteSession() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialog != nullptr ? mDialog->getInviteSession() : InviteSessionHandle::NotValid();
}

std::vector<ClientSubscriptionHandle> AppDialog::getClientSubscriptions() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialog != nullptr ? mDialog->getClientSubscriptions()
                            : std::vector<ClientSubscriptionHandle>();
}

std::vector<ServerSubscriptionHandle> AppDialog::getServerSubscriptions() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDialog != nullptr ? mDialog->getServerSubscriptions()
                            : std::vector<ServerSubscriptionHandle>();
}

}  // namespace resip
