#include "dum/ServerPagerMessage.hxx"

#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/ServerPagerMessageHandler.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ServerPagerMessage::ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet)
    : NonDialogUsage(dum, dialogSet) {}

ServerPagerMessage::~ServerPagerMessage() = default;

void ServerPagerMessage::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!msg.isRequest() || mRequest) {
    return;
  }
  mRequest = std::make_unique<SipMessage>(msg);
  mDum.getServerPagerMessageHandler()->onMessageArrived(getHandle(), msg);
}

void ServerPagerMessage::dispatch(const DumTimeout& /*timer*/) {}

std::shared_ptr<SipMessage> ServerPagerMessage::accept(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

std::shared_ptr<SipMessage> ServerPagerMessage::reject(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

void ServerPagerMessage::send(std::shared_ptr<SipMessage> response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!response || !mRequest || mAnswered) {
    return;
  }
  const int code = response->header(h_StatusLine).statusCode();
  mDum.sendToStack(std::make_unique<SipMessage>(*response));
  if (code >= 200) {
    mAnswered = true;
    destroy();
  }
}

void ServerPagerMessage::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRequest && !mAnswered) {
    send(reject(503));
    return;
  }
  destroy();
}

}  // namespace resip
