/*
 * Forwards a usage's questions and messages to its dialog, so ids and addresses are read from the
 * dialog at each call, and detaching means asking the dialog to release this usage.
 */
#include "dum/DialogUsage.hxx"

#include "dum/AppDialog.hxx"
#include "dum/Dialog.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

DialogUsage::DialogUsage(DialogUsageManager& dum, Dialog& dialog)
    : BaseUsage(dum, dialog.getDialogSet()), mDialog(dialog) {}

DialogUsage::~DialogUsage() = default;

// Gives NotValid when the dialog has no AppDialog, so callers must check the handle.
AppDialogHandle DialogUsage::getAppDialog() {
  AppDialog* app = mDialog.getAppDialog();
  return app != nullptr ? app->getHandle() : AppDialogHandle::NotValid();
}

const DialogId& DialogUsage::getDialogId() const {
  return mDialog.getId();
}

const NameAddr& DialogUsage::peerAddr() const {
  return mDialog.getRemoteNameAddr();
}

const NameAddr& DialogUsage::myAddr() const {
  return mDialog.getLocalNameAddr();
}

const NameAddr& DialogUsage::remoteTarget() const {
  return mDialog.getRemoteTarget();
}

UsagePtr<BaseUsage> DialogUsage::detachFromOwner() {
  return mDialog.releaseUsage(*this);
}

void DialogUsage::send(std::unique_ptr<SipMessage> msg) {
  mDialog.send(std::move(msg), this);
}

}  // namespace resip
