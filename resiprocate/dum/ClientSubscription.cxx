/*
 * Runs the subscriber's side of one subscription, fed by answers to SUBSCRIBE and by NOTIFYs,
 * either of which may come first. Both can set the refresh timer, which sends the next SUBSCRIBE
 * from the stored event, id and Accept types. Timers are not cancelled: each carries a number, and
 * one that no longer matches mRefreshSeq or mWaitSeq is ignored. Handler calls may destroy the
 * usage, so dispatchNotify and retry check isDestroyed before going on.
 */
#include "dum/ClientSubscription.hxx"

#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip {

namespace {

// RFC 6665 section 4.1.2.4: the first NOTIFY comes within 64*T1.
uint64_t notifyWaitMs() {
  // The cast comes first so the product is computed in 64 bits; a T1 of 500 ms gives 32000 ms.
  return uint64_t(TransactionTimer::T1) * 64;
}

// Terminations after which subscribing again may work (RFC 6665 section
// 4.2.2); "timeout" is left out: the subscription simply ran out.
bool allowsRetry(const Data& reason) {
  return reason == "deactivated" || reason == "probation" || reason == "giveup";
}

}  // namespace

// Copies out what later SUBSCRIBEs need, since the request itself is not kept. Without an Expires
// header the profile's default time applies.
ClientSubscription::ClientSubscription(DialogUsageManager& dum, Dialog& dialog,
                                       const SipMessage& request)
    : DialogUsage(dum, dialog),
      mRequestedExpires(request.exists(h_Expires)
                            ? request.header(h_Expires).value()
                            : getUserProfile()->getDefaultSubscriptionTime()) {
  if (request.method() == REFER) {
    mEventType = "refer";
    // RFC 3515 section 2.4.6: the NOTIFYs name the REFER by its CSeq.
    mEventId = Data(request.header(h_CSeq).sequence());
  } else if (request.exists(h_Event)) {
    mEventType = request.header(h_Event).value();
    if (request.header(h_Event).exists(p_id)) {
      mEventId = request.header(h_Event).param(p_id);
    }
  }
  if (request.exists(h_Accepts)) {
    for (const Mime& type : request.header(h_Accepts)) {
      mAccepts.push_back(type);
    }
  }
}

ClientSubscription::~ClientSubscription() = default;

ClientSubscriptionHandler* ClientSubscription::handler() {
  return mDum.getClientSubscriptionHandler(mEventType);
}

// --- Answers to our SUBSCRIBE ---

void ClientSubscription::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    dispatchNotify(msg, false);
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  if (code < 200) {
    return;
  }
  if (code == 401 || code == 407) {
    // The new version is stored before sending, because send takes the message over and another
    // challenge must start from it. A challenge that cannot be answered falls through to
    // onFailure.
    std::unique_ptr<SipMessage> retry = mLastSubscribe.load();
    if (retry && mDialog.answerChallenge(msg, *retry)) {
      mLastSubscribe.store(*retry);
      send(std::move(retry));
      return;
    }
  }
  if (code < 300) {
    onAnswer(msg);
  } else {
    onFailure(msg);
  }
}

void ClientSubscription::onAnswer(const SipMessage& response) {
  if (mEnded) {
    // Unsubscribed: the final NOTIFY should follow; wait for it, boundedly.
    startTimer(DumTimeout::WaitForFinalNotify, notifyWaitMs(), mWaitSeq);
    return;
  }
  const uint32_t expires =
      response.exists(h_Expires) ? response.header(h_Expires).value() : mRequestedExpires;
  scheduleRefresh(expires);
  // The NOTIFY can overtake the answer; starting the wait then would end a live subscription when
  // it ran out.
  if (!mGotNotify) {
    startTimer(DumTimeout::WaitForNotify, notifyWaitMs(), mWaitSeq);
  }
}

void ClientSubscription::onFailure(const SipMessage& response) {
  const int code = response.header(h_StatusLine).statusCode();
  // After end, or on a 481 (the peer no longer knows the subscription), nothing is retried.
  // Otherwise a 503 with Retry-After 30 asks the handler with 30, a bare 408 asks with 0, and a
  // bare 500 terminates.
  if (!mEnded && code != 481) {
    const bool retryable = code == 408 || code == 503 || response.exists(h_RetryAfter);
    const int retryAfter =
        response.exists(h_RetryAfter) ? static_cast<int>(response.header(h_RetryAfter).value()) : 0;
    if (retryable && retry(retryAfter, response)) {
      return;
    }
  }
  terminate(&response);
}

// --- NOTIFY ---

void ClientSubscription::dispatchNotify(const SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // There is one slot for an unanswered NOTIFY, so the older one gets its 200 before the slot is
  // reused.
  if (mPendingNotify) {
    InfoLog(<< "A NOTIFY was left unanswered; accepting it");
    acceptUpdate();
  }
  mPendingNotify = std::make_unique<SipMessage>(notify);
  ++mWaitSeq;  // a NOTIFY came: no wait runs out any more
  const bool first = !mGotNotify;
  mGotNotify = true;
  const Data state = notify.exists(h_SubscriptionState) ? notify.header(h_SubscriptionState).value()
                                                        : Data("active");
  // After end, the next NOTIFY closes the usage whatever its state. The answer goes out first,
  // since a retry or terminate destroys the usage.
  if (mEnded || isEqualNoCase(state, "terminated")) {
    acceptUpdate();
    onTerminatedNotify(notify);
    return;
  }
  if (!outOfOrder && notify.header(h_SubscriptionState).exists(p_expires)) {
    const uint32_t expires = notify.header(h_SubscriptionState).param(p_expires);
    scheduleRefresh(expires);
  }
  ClientSubscriptionHandler* h = handler();
  if (h == nullptr) {
    acceptUpdate();
    return;
  }
  // The first NOTIFY brings two calls, this one and the update for its state. Rejecting it in the
  // first destroys the usage, so the second is skipped.
  if (first) {
    h->onNewSubscription(getHandle(), notify);
    if (isDestroyed()) {
      return;
    }
  }
  if (isEqualNoCase(state, "active")) {
    h->onUpdateActive(getHandle(), notify, outOfOrder);
  } else if (isEqualNoCase(state, "pending")) {
    h->onUpdatePending(getHandle(), notify, outOfOrder);
  } else {
    h->onUpdateExtension(getHandle(), notify, outOfOrder);
  }
}

void ClientSubscription::onTerminatedNotify(const SipMessage& notify) {
  const Token& state = notify.header(h_SubscriptionState);
  if (!mEnded && state.exists(p_reason) && allowsRetry(state.param(p_reason))) {
    const int retryAfter =
        state.exists(p_retryAfter) ? static_cast<int>(state.param(p_retryAfter)) : 0;
    if (retry(retryAfter, notify)) {
      return;
    }
  }
  terminate(&notify);
}

void ClientSubscription::acceptUpdate(int statusCode, const char* reason) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mPendingNotify) {
    return;
  }
  std::unique_ptr<SipMessage> notify = std::move(mPendingNotify);
  send(mDialog.makeResponse(*notify, statusCode, reason != nullptr ? Data(reason) : Data::Empty));
}

void ClientSubscription::rejectUpdate(int statusCode, const Data& reasonPhrase) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mPendingNotify) {
    return;
  }
  std::unique_ptr<SipMessage> notify = std::move(mPendingNotify);
  send(mDialog.makeResponse(*notify, statusCode, reasonPhrase));
  destroy();
}

// --- Refresh, retry, end ---

void ClientSubscription::requestRefresh(uint32_t expires) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  if (expires != 0) {
    mRequestedExpires = expires;
  }
  sendSubscribe(mRequestedExpires);
}

void ClientSubscription::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  mEnded = true;
  // Moving the number on makes a refresh timer already running stale, so it cannot subscribe again
  // after the unsubscribe.
  ++mRefreshSeq;
  sendSubscribe(0);
  startTimer(DumTimeout::WaitForFinalNotify, notifyWaitMs(), mWaitSeq);
}

void ClientSubscription::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  switch (timer.type()) {
    case DumTimeout::Subscription:
      if (timer.seq() == mRefreshSeq && !mEnded) {
        sendSubscribe(mRequestedExpires);
      }
      break;
    case DumTimeout::WaitForNotify:
    case DumTimeout::WaitForFinalNotify:
      if (timer.seq() == mWaitSeq) {
        InfoLog(<< "No NOTIFY in time for " << mEventType << " subscription");
        terminate(nullptr);
      }
      break;
    default:
      break;
  }
}

bool ClientSubscription::retry(int retrySeconds, const SipMessage& msg) {
  ClientSubscriptionHandler* h = handler();
  if (h == nullptr) {
    return false;
  }
  const int delay = h->onRequestRetry(getHandle(), retrySeconds, msg);
  // A usage destroyed during the handler call also gives false; the caller then reaches terminate,
  // which returns at once.
  if (delay < 0 || isDestroyed()) {
    return false;
  }
  // The dialog set holds the retry because this usage is destroyed before it is due.
  mDialogSet.scheduleSubscriptionRetry(delay);
  destroy();
  return true;
}

void ClientSubscription::terminate(const SipMessage* msg) {
  if (isDestroyed()) {
    return;
  }
  if (ClientSubscriptionHandler* h = handler()) {
    h->onTerminated(getHandle(), msg);
  }
  destroy();
}

// Each request is built anew in the dialog, so event, id and Accept must be put back. After a
// REFER with CSeq 5 the Event is refer with id 5.
void ClientSubscription::sendSubscribe(uint32_t expires) {
  std::unique_ptr<SipMessage> request = mDialog.makeRequest(SUBSCRIBE);
  request->header(h_Event).value() = mEventType;
  if (!mEventId.empty()) {
    request->header(h_Event).param(p_id) = mEventId;
  }
  request->header(h_Expires).value() = expires;
  for (const Mime& type : mAccepts) {
    request->header(h_Accepts).push_back(type);
  }
  mLastSubscribe.store(*request);
  send(std::move(request));
}

void ClientSubscription::scheduleRefresh(uint32_t expires) {
  if (expires == 0) {
    return;
  }
  startTimer(DumTimeout::Subscription, refreshDelayMs(expires), mRefreshSeq);
}

// Raising the counter first makes its earlier timers stale: with mWaitSeq at 3 the new timer
// carries 4, and dispatch ignores timer 3. Both NOTIFY waits share mWaitSeq, so the later replaces
// the earlier.
void ClientSubscription::startTimer(DumTimeout::Type type, uint64_t delayMs, unsigned& seq) {
  mDum.addTimer(type, delayMs, getId(), ++seq);
}

}  // namespace resip
