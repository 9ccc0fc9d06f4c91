/*
 * Hands a peer's request outside a dialog to the application's handler for its method, or answers
 * it here when there is none. dispatch goes on only if takeRequest accepts the message; the
 * handler then gets a handle through which it can answer later.
 */
#include "dum/ServerOutOfDialogReq.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet)
    : NonDialogServerRequest(dum, dialogSet) {}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

void ServerOutOfDialogReq::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!takeRequest(msg)) {
    return;
  }
  OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(msg.method());
  if (handler == nullptr) {
    // Only OPTIONS come here without a handler.
    send(answerOptions());
    return;
  }
  handler->onReceivedRequest(getHandle(), msg);
}

// Only builds the 200; nothing goes out until the result is given to send, as dispatch does.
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

}  // namespace resip
