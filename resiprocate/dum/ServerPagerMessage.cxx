/*
 * Passes a peer's MESSAGE outside a dialog to the application: once takeRequest accepts it, the
 * pager message handler gets the message and a handle to answer it through.
 */
#include "dum/ServerPagerMessage.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/ServerPagerMessageHandler.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ServerPagerMessage::ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet)
    : NonDialogServerRequest(dum, dialogSet) {}

ServerPagerMessage::~ServerPagerMessage() = default;

void ServerPagerMessage::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (takeRequest(msg)) {
    mDum.getServerPagerMessageHandler()->onMessageArrived(getHandle(), msg);
  }
}

}  // namespace resip
