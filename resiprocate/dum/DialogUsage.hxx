#pragma once

#include <memory>

#include "dum/BaseUsage.hxx"
#include "dum/DialogId.hxx"

namespace resip {

class Dialog;
class NameAddr;
class SipMessage;

// A usage inside a dialog (a subscription, an invite session). Its dialog
// owns it; the dialog goes away with its last usage.
class DialogUsage : public BaseUsage {
 public:
  AppDialogHandle getAppDialog();
  const DialogId& getDialogId() const;
  Dialog& getDialog() { return mDialog; }
  // The peer's and this side's addresses of record (with tags).
  const NameAddr& peerAddr() const;
  const NameAddr& myAddr() const;
  // Where the peer's requests reach it (its Contact).
  const NameAddr& remoteTarget() const;

 protected:
  DialogUsage(DialogUsageManager& dum, Dialog& dialog);
  ~DialogUsage() override;

  UsagePtr<BaseUsage> detachFromOwner() override;
  // Sends an in-dialog request of this usage (responses to it come back
  // here) or a response.
  void send(std::unique_ptr<SipMessage> msg);

  Dialog& mDialog;
};

}  // namespace resip
