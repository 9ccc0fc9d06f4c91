/*
 * Passes the final answer to an out-of-dialog request to the handler registered for its method,
 * then destroys the usage.
 */
#include "dum/ClientOutOfDialogReq.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ClientOutOfDialogReq::ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           MethodTypes method)
    : NonDialogUsage(dum, dialogSet), mMethod(method) {}

ClientOutOfDialogReq::~ClientOutOfDialogReq() = default;

void ClientOutOfDialogReq::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  destroy();
}

void ClientOutOfDialogReq::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Provisional answers leave the usage alive, waiting for the final one.
  if (msg.isRequest() || msg.header(h_StatusLine).statusCode() < 200) {
    return;
  }
  OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(mMethod);
  // Without a handler the answer is only logged, and the usage still ends below. Codes from 300
  // up, redirects included, count as failures.
  if (handler == nullptr) {
    DebugLog(<< "No out-of-dialog handler for " << msg.brief());
  } else if (msg.header(h_StatusLine).statusCode() < 300) {
    handler->onSuccess(getHandle(), msg);
  } else {
    handler->onFailure(getHandle(), msg);
  }
  destroy();
}

void ClientOutOfDialogReq::dispatch(const DumTimeout& /*timer*/) {}

}  // namespace resip
