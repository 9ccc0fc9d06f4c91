/*
 * Keeps one published document alive on the server by sending PUBLISH requests built from the last
 * one. Answers come in through dispatch: a success stores the new entity tag and starts the
 * refresh timer, a failure is retried or ends the usage. mPending marks a PUBLISH under way,
 * during which refresh, update and end only set a flag that sendQueued acts on after a success.
 * mTimerSeq tells the newest timer from older ones that still fire.
 */
#include "dum/ClientPublication.hxx"

#include <algorithm>

#include "dum/ClientPublicationHandler.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ClientPublication::ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet,
                                     StoredRequest stored)
    : NonDialogUsage(dum, dialogSet), mLastRequest(std::move(stored)), mPending(true) {
  const std::unique_ptr<SipMessage> request = mLastRequest.load();
  mEventType = request->exists(h_Event) ? request->header(h_Event).value() : Data::Empty;
  // A request without Expires counts as 3600 seconds. The body is cloned because refreshes go
  // without it, while a 412 needs the whole state again.
  mRequestedExpires = request->exists(h_Expires) ? request->header(h_Expires).value() : 3600;
  if (const Contents* body = request->getContents()) {
    mDocument = body->clone();
  }
}

ClientPublication::~ClientPublication() = default;

ClientPublicationHandler* ClientPublication::handler() {
  return mDum.getClientPublicationHandler(mEventType);
}

// --- Answers ---

void ClientPublication::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  if (code < 200) {
    return;
  }
  // A challenge that is answered leaves mPending set, since the publication still waits for a
  // final result.
  if ((code == 401 || code == 407) && resendWithCredentials(msg, mLastRequest)) {
    return;
  }
  mPending = false;
  if (code < 300) {
    onSuccess(msg);
    return;
  }
  if (code == 412 && !mRemoving) {
    // RFC 3903 section 6: the entity tag is unknown; publish the whole state
    // afresh.
    InfoLog(<< "The server no longer knows our publication; starting afresh");
    // Cleared first, so that the new PUBLISH goes without SIP-If-Match and cannot fail on the same
    // tag.
    mEtag.clear();
    if (ClientPublicationHandler* h = handler()) {
      h->onStaleUpdate(getHandle(), msg);
    }
    if (!isDestroyed()) {
      sendPublish(mDocument.get(), mRequestedExpires, false);
    }
    return;
  }
  if (code == 423 && !mRemoving && !mTriedMinExpires && msg.exists(h_MinExpires)) {
    // The time is raised once in the life of the usage, and the new value also serves later
    // refreshes. A second 423 goes to onFailure.
    mTriedMinExpires = true;
    mRequestedExpires = msg.header(h_MinExpires).value();
    sendPublish(mEtag.empty() ? mDocument.get() : nullptr, mRequestedExpires, !mEtag.empty());
    return;
  }
  onFailure(msg);
}

void ClientPublication::onSuccess(const SipMessage& response) {
  if (mRemoving) {
    if (ClientPublicationHandler* h = handler()) {
      h->onRemove(getHandle(), response);
    }
    destroy();
    return;
  }
  if (response.exists(h_SIPETag)) {
    mEtag = response.header(h_SIPETag).value();
  }
  // The granted time counts, not the one asked for: with 3600 requested and 600 granted, the
  // refresh is planned from 600. A granted 0 starts no refresh timer.
  const uint32_t expires =
      response.exists(h_Expires) ? response.header(h_Expires).value() : mRequestedExpires;
  if (expires > 0) {
    startTimer(DumTimeout::Publication, refreshDelayMs(expires));
  }
  if (ClientPublicationHandler* h = handler()) {
    h->onSuccess(getHandle(), response);
  }
  if (!isDestroyed()) {
    sendQueued();
  }
}

void ClientPublication::onFailure(const SipMessage& response) {
  ClientPublicationHandler* h = handler();
  if (!mRemoving && h != nullptr) {
    const int retryAfter =
        response.exists(h_RetryAfter) ? static_cast<int>(response.header(h_RetryAfter).value()) : 0;
    const int delay = h->onRequestRetry(getHandle(), retryAfter, response);
    if (delay >= 0 && !isDestroyed()) {
      // The longer wait wins: if the application says 5 and Retry-After says 30, the timer runs
      // for 30000 ms.
      startTimer(DumTimeout::PublicationRetry, uint64_t(std::max(delay, retryAfter)) * 1000);
      return;
    }
  }
  if (h != nullptr && !isDestroyed()) {
    h->onFailure(getHandle(), response);
  }
  destroy();
}

void ClientPublication::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A replaced timer still fires, but its number no longer matches and it is ignored.
  if (timer.seq() != mTimerSeq || mPending || mRemoving) {
    return;
  }
  if (timer.type() == DumTimeout::Publication) {
    sendPublish(nullptr, mRequestedExpires, true);
  } else if (timer.type() == DumTimeout::PublicationRetry) {
    sendPublish(mEtag.empty() ? mDocument.get() : nullptr, mRequestedExpires, !mEtag.empty());
  }
}

// --- Requests ---

void ClientPublication::refresh(uint32_t expiration) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (expiration != 0) {
    mRequestedExpires = expiration;
  }
  if (mPending) {
    // Shares the flag of update, so a refresh that had to wait goes out with the whole document.
    mQueuedUpdate = true;
    return;
  }
  sendPublish(nullptr, mRequestedExpires, !mEtag.empty());
}

void ClientPublication::update(const Contents* body) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (body != nullptr) {
    mDocument = body->clone();
  }
  if (mPending) {
    mQueuedUpdate = true;
    return;
  }
  sendPublish(mDocument.get(), mRequestedExpires, !mEtag.empty());
}

void ClientPublication::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRemoving) {
    return;
  }
  if (mPending) {
    // The removal needs the tag that the outstanding answer may bring, so it waits for that
    // answer.
    mQueuedEnd = true;
    return;
  }
  if (mEtag.empty()) {
    destroy();  // nothing is published
    return;
  }
  mRemoving = true;
  sendPublish(nullptr, 0, true);
}

void ClientPublication::sendQueued() {
  // A waiting end goes before a waiting update, as there is no use in changing a state about to be
  // removed.
  if (mQueuedEnd) {
    mQueuedEnd = false;
    end();
  } else if (mQueuedUpdate) {
    mQueuedUpdate = false;
    sendPublish(mDocument.get(), mRequestedExpires, !mEtag.empty());
  }
}

void ClientPublication::sendPublish(const Contents* body, uint32_t expires, bool withEtag) {
  std::unique_ptr<SipMessage> request = mLastRequest.load();
  // Each PUBLISH counts on from the stored one, so CSeq 4 is followed by 5. Old credentials and
  // the old tag are taken out, and the tag is put back only when asked for and known.
  request->header(h_CSeq).sequence() += 1;
  request->remove(h_Authorizations);
  request->remove(h_ProxyAuthorizations);
  request->remove(h_SIPIfMatch);
  if (withEtag && !mEtag.empty()) {
    request->header(h_SIPIfMatch).value() = mEtag;
  }
  request->header(h_Expires).value() = expires;
  request->setContents(body);
  ++mTimerSeq;  // a waiting refresh or retry is replaced
  mPending = true;
  // Stored before send takes the message over; the next PUBLISH and the answer to a challenge
  // build on this copy.
  mLastRequest.store(*request);
  send(std::move(request));
}

void ClientPublication::startTimer(DumTimeout::Type type, uint64_t delayMs) {
  mDum.addTimer(type, delayMs, getId(), ++mTimerSeq);
}

}  // namespace resip
