#include "dum/ServerOutOfDialogReq.hxx"

#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet)
    : NonDialogUsage(dum, dialogSet) {}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

void ServerOutOfDialogReq::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!msg.isRequest() || mRequest) {
    return;
  }
  mRequest = std::make_unique<SipMessage>(msg);
  OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(msg.method());
  if (handler == nullptr) {
    // Only OPTIONS come here without a handler.
    send(answerOptions());
    return;
  }
  handler->onReceivedRequest(getHandle(), msg);
}

void ServerOutOfDialogReq::dispatch(const DumTimeout& /*timer*/) {}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::accept(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::reject(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::answerOptions() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  std::shared_ptr<SipMessage> response = accept(200);
  // Accept names the bodies this side takes in an INVITE (RFC 3261
  // section 11.2).
  for (Headers::Type header : {Headers::Allow, Headers::Accept, Headers::AcceptEncoding,
                               Headers::AcceptLanguage, Headers::AllowEvents, Headers::Supported}) {
    mDum.addCapability(*response, header, INVITE);
  }
  return response;
}

void ServerOutOfDialogReq::send(std::shared_ptr<SipMessage> response) {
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

void ServerOutOfDialogReq::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRequest && !mAnswered) {
    // Never left unanswered: the peer would retransmit until it times out.
    send(reject(503));
    return;
  }
  destroy();
}

}  // namespace resip
