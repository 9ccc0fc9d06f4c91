/*
 * Runs the notifier's side of one subscription: it takes a peer's SUBSCRIBE or REFER, lets the
 * handler for its event type answer, and sends the NOTIFYs that follow. Messages are built first
 * (accept, reject, update) and leave through send, which moves the state on: a 2xx starts the
 * expiry timer, a refusal destroys the usage, a terminated NOTIFY ends it. accept and reject need
 * a pending request, so a refresh stores its own and clears mAnswered before answering. Expiry,
 * unsubscribing and the end of an answered subscription go through sendFinalNotify, after which
 * send drops everything.
 */
#include "dum/ServerSubscription.hxx"

#include "dum/Dialog.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/ServerSubscriptionHandler.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

constexpr uint32_t kDefaultExpires = 3600;

}  // namespace

// The event type picks the handler for later events, and makeNotify writes type and id into the
// Event header. A REFER with CSeq 7 gives type refer and id 7; a SUBSCRIBE without an Event header
// leaves both empty.
ServerSubscription::ServerSubscription(DialogUsageManager& dum, Dialog& dialog,
                                       const SipMessage& request)
    : DialogUsage(dum, dialog) {
  if (request.method() == REFER) {
    mEventType = "refer";
    // RFC 3515 section 2.4.6: the NOTIFYs of a REFER name it by its CSeq.
    mEventId = Data(request.header(h_CSeq).sequence());
  } else if (request.exists(h_Event)) {
    mEventType = request.header(h_Event).value();
    if (request.header(h_Event).exists(p_id)) {
      mEventId = request.header(h_Event).param(p_id);
    }
  }
}

ServerSubscription::~ServerSubscription() = default;

// Looked up afresh on each call and may be null, which callers check.
ServerSubscriptionHandler* ServerSubscription::handler() {
  return mDum.getServerSubscriptionHandler(mEventType);
}

// Rounded down to whole seconds: 1999 ms left gives 1. The comparison comes first because the
// unsigned subtraction would wrap once the time has passed. Before the first 2xx mExpiresAtMs is
// 0, so the result is 0.
uint32_t ServerSubscription::getTimeLeft() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const uint64_t now = Timer::getTimeMs();
  return mExpiresAtMs > now ? static_cast<uint32_t>((mExpiresAtMs - now) / 1000) : 0;
}

// --- Incoming ---

void ServerSubscription::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    onRequest(msg);
  } else {
    onNotifyAnswer(msg);
  }
}

void ServerSubscription::onRequest(const SipMessage& request) {
  if (!mAnswered && mPendingRequest) {
    // A second SUBSCRIBE before the first was answered: the peer must wait.
    send(reject(500));
    return;
  }
  const bool first = !mAnswered;
  if (!first) {
    // An Expires of 0 unsubscribes; a SUBSCRIBE without the header takes the default time instead.
    const uint32_t expires =
        request.exists(h_Expires) ? request.header(h_Expires).value() : grantedExpires(request);
    if (expires == 0) {
      onUnsubscribe(request);
    } else {
      onRefresh(request, expires);
    }
    return;
  }
  // Request and time are set before the handler runs, since it may answer inside the callback and
  // accept reads both.
  mPendingRequest = std::make_unique<SipMessage>(request);
  mExpires = grantedExpires(request);
  ServerSubscriptionHandler* h = handler();
  if (h == nullptr) {
    send(reject(489));
    return;
  }
  if (request.method() == REFER) {
    h->onNewSubscriptionFromRefer(getHandle(), request);
  } else {
    h->onNewSubscription(getHandle(), request);
  }
}

void ServerSubscription::holdReferRequest(const SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mPendingRequest = std::make_unique<SipMessage>(refer);
  mExpires = grantedExpires(refer);
}

// A SUBSCRIBE with Expires 600 gets 600; one without gets the handler's default, or else 3600. The
// Expires of a REFER is not looked at.
uint32_t ServerSubscription::grantedExpires(const SipMessage& request) {
  if (request.method() != REFER && request.exists(h_Expires)) {
    return request.header(h_Expires).value();
  }
  ServerSubscriptionHandler* h = handler();
  return h != nullptr && h->hasDefaultExpires() ? h->getDefaultExpires() : kDefaultExpires;
}

void ServerSubscription::onRefresh(const SipMessage& subscribe, uint32_t expires) {
  mExpires = expires;
  if (ServerSubscriptionHandler* h = handler()) {
    h->onRefresh(getHandle(), subscribe);
  }
  // The handler may have ended the subscription in onRefresh.
  if (isDestroyed()) {
    return;
  }
  mPendingRequest = std::make_unique<SipMessage>(subscribe);
  // send drops a final response while mAnswered is set, so it is cleared for this one; the 200
  // sets it again and restarts the expiry timer with the new mExpires.
  mAnswered = false;
  send(accept(200));
  // RFC 6665 section 4.2.1.2: a refresh is followed by a NOTIFY.
  send(neutralNotify());
}

void ServerSubscription::onUnsubscribe(const SipMessage& subscribe) {
  mPendingRequest = std::make_unique<SipMessage>(subscribe);
  mAnswered = false;
  mExpires = 0;
  send(accept(200));
  // State and reason must be set before makeNotify, which writes them into the message.
  mSubscriptionState = Terminated;
  mTerminateReason = Timeout;
  std::unique_ptr<SipMessage> notify = makeNotify(mLastDocument.get());
  if (ServerSubscriptionHandler* h = handler()) {
    h->onExpiredByClient(getHandle(), subscribe, *notify);
  }
  sendFinalNotify(std::move(notify));
}

void ServerSubscription::onNotifyAnswer(const SipMessage& response) {
  const int code = response.header(h_StatusLine).statusCode();
  if (code < 300) {
    return;
  }
  if (code == 401 || code == 407) {
    // The NOTIFY goes out again with credentials and is kept in that form. It bypasses send, so
    // onReadyToSend is not called a second time for it.
    std::unique_ptr<SipMessage> retry = mLastNotify.load();
    if (retry && mDialog.answerChallenge(response, *retry)) {
      mLastNotify.store(*retry);
      DialogUsage::send(std::move(retry));
      return;
    }
  }
  if (mFinalNotifySent) {
    return;  // the subscription has ended already
  }
  ServerSubscriptionHandler* h = handler();
  // A time-out or transport failure (which the stack answers itself) is an
  // error; anything else the subscriber said.
  const bool error = code == 408 || (code == 503 && !response.isExternal());
  if (h != nullptr) {
    if (error) {
      h->onError(getHandle(), response);
    } else {
      h->onNotifyRejected(getHandle(), response);
    }
  }
  terminate();
}

void ServerSubscription::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Each 2xx arms a timer with a new number, and only the latest counts: after an accept (1) and a
  // refresh (2), timer 1 is ignored.
  if (timer.type() != DumTimeout::ServerSubscriptionExpiry || timer.seq() != mTimerSeq ||
      mFinalNotifySent) {
    return;
  }
  mSubscriptionState = Terminated;
  mTerminateReason = Timeout;
  std::unique_ptr<SipMessage> notify = makeNotify(mLastDocument.get());
  if (ServerSubscriptionHandler* h = handler()) {
    h->onExpired(getHandle(), *notify);
  }
  sendFinalNotify(std::move(notify));
}

// --- Outgoing ---

std::shared_ptr<SipMessage> ServerSubscription::accept(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // With no request left to answer the result is null, which send ignores.
  if (!mPendingRequest) {
    return nullptr;
  }
  std::shared_ptr<SipMessage> response = mDialog.makeResponse(*mPendingRequest, statusCode);
  if (mPendingRequest->method() == SUBSCRIBE) {
    response->header(h_Expires).value() = mExpires;
  }
  return response;
}

std::shared_ptr<SipMessage> ServerSubscription::reject(int responseCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mPendingRequest) {
    return nullptr;
  }
  return mDialog.makeResponse(*mPendingRequest, responseCode);
}

std::shared_ptr<SipMessage> ServerSubscription::update(const Contents* document) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Kept so that the NOTIFY after a refresh and the final one can repeat it; null forgets the
  // former document.
  mLastDocument = document != nullptr ? document->clone() : nullptr;
  return makeNotify(document);
}

std::shared_ptr<SipMessage> ServerSubscription::neutralNotify() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return makeNotify(mLastDocument.get());
}

std::unique_ptr<SipMessage> ServerSubscription::makeNotify(const Contents* document) {
  std::unique_ptr<SipMessage> notify = mDialog.makeRequest(NOTIFY);
  notify->header(h_Event).value() = mEventType;
  if (!mEventId.empty()) {
    notify->header(h_Event).param(p_id) = mEventId;
  }
  Token& state = notify->header(h_SubscriptionState);
  state.value() = getSubscriptionStateString(mSubscriptionState);
  if (mSubscriptionState == Terminated) {
    state.param(p_reason) = getTerminateReasonString(mTerminateReason);
  } else {
    state.param(p_expires) = getTimeLeft();
  }
  if (document != nullptr) {
    notify->setContents(document);
  }
  return notify;
}

void ServerSubscription::send(std::shared_ptr<SipMessage> msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!msg || mFinalNotifySent) {
    return;
  }
  if (ServerSubscriptionHandler* h = handler()) {
    h->onReadyToSend(getHandle(), *msg);
  }
  // A NOTIFY leaves its Via host to the stack, which a plain copy loses.
  std::unique_ptr<SipMessage> copy =
      msg->isRequest() ? StoredRequest::copy(*msg) : std::make_unique<SipMessage>(*msg);
  if (copy->isResponse()) {
    if (mAnswered) {
      return;
    }
    const int code = copy->header(h_StatusLine).statusCode();
    // A provisional leaves the request pending, so a final answer can still follow.
    if (code < 200) {
      sendNow(std::move(copy));
      return;
    }
    mAnswered = true;
    mPendingRequest.reset();
    sendNow(std::move(copy));
    if (code >= 300) {
      destroy();  // the subscription never began
      return;
    }
    // The time counts from the answer, not from the request's arrival. The product is widened to
    // 64 bits because 32 would overflow above 4294967 seconds.
    mExpiresAtMs = Timer::getTimeMs() + uint64_t(mExpires) * 1000;
    mDum.addTimer(DumTimeout::ServerSubscriptionExpiry, uint64_t(mExpires) * 1000, getId(),
                  ++mTimerSeq);
    return;
  }
  // The application can also end the subscription with setSubscriptionState(Terminated) and
  // update; such a NOTIFY has to finish the usage too.
  if (copy->exists(h_SubscriptionState) &&
      isEqualNoCase(copy->header(h_SubscriptionState).value(), "terminated")) {
    sendFinalNotify(std::move(copy));
    return;
  }
  // Stored before the move, for a retry after a 401 or 407.
  mLastNotify.store(*copy);
  sendNow(std::move(copy));
}

void ServerSubscription::sendNow(std::unique_ptr<SipMessage> msg) {
  DialogUsage::send(std::move(msg));
}

void ServerSubscription::sendFinalNotify(std::unique_ptr<SipMessage> notify) {
  // Set first, so that a send or end called from onTerminated does nothing.
  mFinalNotifySent = true;
  sendNow(std::move(notify));
  terminate();
}

void ServerSubscription::end(TerminateReason reason, const Contents* document, int retryAfter) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mFinalNotifySent || isDestroyed()) {
    return;
  }
  if (!mAnswered) {
    // Never left unanswered: the peer would retransmit until it times out.
    send(reject(503));
    return;
  }
  mSubscriptionState = Terminated;
  mTerminateReason = reason;
  if (document != nullptr) {
    mLastDocument = document->clone();
  }
  std::unique_ptr<SipMessage> notify = makeNotify(mLastDocument.get());
  if (retryAfter > 0) {
    notify->header(h_SubscriptionState).param(p_retryAfter) = static_cast<uint32_t>(retryAfter);
  }
  // sendFinalNotify does not call onReadyToSend, so it is done here.
  if (ServerSubscriptionHandler* h = handler()) {
    h->onReadyToSend(getHandle(), *notify);
  }
  sendFinalNotify(std::move(notify));
}

void ServerSubscription::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  end(Timeout);
}

void ServerSubscription::terminate() {
  if (isDestroyed()) {
    return;
  }
  // Told before destroy, while the usage is still there for the handle.
  if (ServerSubscriptionHandler* h = handler()) {
    h->onTerminated(getHandle());
  }
  destroy();
}

}  // namespace resip
