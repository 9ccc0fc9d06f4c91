/*
 * Holds one incoming request and sends the application's answers to it. takeRequest() stores the
 * request, accept() and reject() build responses from it without sending, and send() passes them
 * to the stack. The first final answer closes the usage, whether it comes from the application or
 * from end().
 */
#include "dum/NonDialogServerRequest.hxx"

#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

NonDialogServerRequest::NonDialogServerRequest(DialogUsageManager& dum, DialogSet& dialogSet)
    : NonDialogUsage(dum, dialogSet) {}

NonDialogServerRequest::~NonDialogServerRequest() = default;

bool NonDialogServerRequest::takeRequest(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A second request is refused, so answers are always built from the one stored first.
  if (!msg.isRequest() || mRequest) {
    return false;
  }
  mRequest = std::make_unique<SipMessage>(msg);
  return true;
}

void NonDialogServerRequest::dispatch(const DumTimeout& /*timer*/) {}

// Needs a request stored by takeRequest(), as reject() does.
std::shared_ptr<SipMessage> NonDialogServerRequest::accept(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

std::shared_ptr<SipMessage> NonDialogServerRequest::reject(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mDum.makeResponse(*mRequest, statusCode, mDialogSet.getId().getLocalTag());
}

void NonDialogServerRequest::send(std::shared_ptr<SipMessage> response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!response || !mRequest || mAnswered) {
    return;
  }
  const int code = response->header(h_StatusLine).statusCode();
  // The stack gets its own copy, because the application may still share the response.
  mDum.sendToStack(std::make_unique<SipMessage>(*response));
  // A 180 leaves the usage open for more answers; a 200 or 486 ends it.
  if (code >= 200) {
    mAnswered = true;
    destroy();
  }
}

void NonDialogServerRequest::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRequest && !mAnswered) {
    // The 503 is final, so send() already calls destroy(); the return keeps it from being called
    // twice.
    send(reject(503));
    return;
  }
  destroy();
}

}  // namespace resip
