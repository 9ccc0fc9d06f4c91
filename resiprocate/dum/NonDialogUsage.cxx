#include "dum/NonDialogUsage.hxx"

#include "dum/DialogSet.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

NonDialogUsage::NonDialogUsage(DialogUsageManager& dum, DialogSet& dialogSet)
    : BaseUsage(dum, dialogSet) {}

NonDialogUsage::~NonDialogUsage() = default;

UsagePtr<BaseUsage> NonDialogUsage::detachFromOwner() {
  return mDialogSet.releaseNonDialogUsage(*this);
}

void NonDialogUsage::send(std::unique_ptr<SipMessage> msg) {
  mDialogSet.send(std::move(msg));
}

}  // namespace resip
