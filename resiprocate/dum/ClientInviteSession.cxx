/*
 * Handles the answers to one INVITE as a single fork sees them, from the first provisional through
 * the 2xx until InviteSession carries on. onInviteResponse sorts them by CSeq and status, and the
 * provisional and 2xx paths move the offer/answer state held in mNegotiation and mCarrier. An
 * answer from the application goes out in a PRACK when the offer came in a reliable provisional;
 * otherwise the base class takes it. mPhase and mCancelled decide whether a 2xx connects the call,
 * is acknowledged again or is ended with BYE. Handler callbacks may end the session, so
 * onProvisionalAnswer and on2xx check for that before they go on.
 */
#include "dum/ClientInviteSession.hxx"

#include <algorithm>

#include "dum/ClientInviteAttempt.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/InviteSessionHelpers.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

using Reason = InviteSessionHandler::TerminatedReason;

}  // namespace

ClientInviteSession::ClientInviteSession(DialogUsageManager& dum, Dialog& dialog,
                                         const SipMessage& invite)
    : InviteSession(dum, dialog), mInviteCSeq(invite.header(h_CSeq).sequence()) {
  mCallIdOwner = true;
  mCarrier = InitialInvite;
  // The negotiation starts from what the INVITE carried: with a body we have made the offer and
  // wait for an answer, without one the peer is to make the offer.
  if (const Contents* offer = invite::sessionBody(invite)) {
    setProposedLocal(*offer);
    mNegotiation = LocalOffer;
  } else {
    mNegotiation = OfferRequested;
  }
}

ClientInviteSession::~ClientInviteSession() = default;

// --- Verbs ---

void ClientInviteSession::provideOffer(const Contents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mCancelled) {
    WarningLog(<< "provideOffer on a cancelled call");
    return;
  }
  InviteSession::provideOffer(offer);
}

void ClientInviteSession::provideAnswer(const Contents& answer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The offer of a reliable provisional has held back its PRACK, so the answer travels in that
  // PRACK, under the RAck kept in mPrackDue.
  if (mNegotiation == RemoteOffer && mCarrier == Provisional) {
    setProposedLocal(answer);
    completeRemoteOffer();
    sendPrack(mPrackDue, &answer);
    mPrackDue.clear();
    return;
  }
  InviteSession::provideAnswer(answer);
}

void ClientInviteSession::reject(int statusCode, WarningCategory* warning) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mNegotiation == RemoteOffer && mCarrier == Provisional) {
    // The exchange is closed before end() runs. The PRACK still goes out, because it acknowledges
    // the provisional itself and not only its offer.
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    mProposedRemote.reset();
    sendPrack(mPrackDue, nullptr);
    mPrackDue.clear();
    end();
    return;
  }
  InviteSession::reject(statusCode, warning);
}

void ClientInviteSession::endEarly() {
  ClientInviteAttempt* attempt = mDialogSet.getClientInviteAttempt();
  if (attempt != nullptr && attempt->hasWinner()) {
    // Another fork answered: nothing to cancel, this fork just goes.
    forkDestroyed();
    return;
  }
  // Set before the CANCEL goes out, so that a 2xx crossing it on the way is caught in on2xx and
  // ended instead of connected.
  mCancelled = true;
  if (attempt != nullptr) {
    attempt->cancel();
  } else {
    cancelTimedOut();
  }
}

// --- Answers to our INVITE ---

void ClientInviteSession::onInviteResponse(const SipMessage& response) {
  // Another CSeq belongs to a different INVITE of this session, which the base class handles. For
  // our first INVITE, codes from 300 up do nothing here: failed() reports them.
  if (response.header(h_CSeq).sequence() != mInviteCSeq) {
    InviteSession::onInviteResponse(response);
    return;
  }
  const int code = response.header(h_StatusLine).statusCode();
  if (code < 200) {
    onProvisionalAnswer(response);
  } else if (code < 300) {
    on2xx(response);
  }
}

void ClientInviteSession::onProvisionalAnswer(const SipMessage& response) {
  if (mPhase != Early) {
    return;
  }
  const bool reliable = invite::hasToken(response, h_Requires, "100rel") && response.exists(h_RSeq);
  // A repeated or out-of-order reliable provisional is dropped whole, with neither PRACK nor
  // callback.
  if (reliable && !acceptReliable(response)) {
    return;
  }
  if (response.exists(h_Allows)) {
    mPeerAllowsUpdate = invite::allowsMethod(response, UPDATE);
  }
  // RAck names the RSeq and the INVITE's CSeq: RSeq 7 for CSeq 1 gives "7 1 INVITE".
  const Data rack =
      reliable ? Data(response.header(h_RSeq).value()) + " " + Data(mInviteCSeq) + " INVITE"
               : Data::Empty;
  const Contents* body = invite::sessionBody(response);
  // RFC 3262 section 5: an offer in a reliable provisional is answered in
  // its PRACK, which waits for the answer.
  const bool offer =
      reliable && body != nullptr && mNegotiation == OfferRequested && mCarrier == InitialInvite;
  // Comes before the mCancelled check, so a reliable provisional with no offer to answer is
  // acknowledged even after we cancelled.
  if (reliable && !offer) {
    sendPrack(rack, nullptr);
  }
  if (mCancelled) {
    return;
  }
  // Later provisionals do not restart the timer. A configured time of 0 or less still gives 1
  // second, that is 1000 ms.
  if (!mStaleCallTimerStarted) {
    mStaleCallTimerStarted = true;
    startTimer(DumTimeout::StaleCall,
               uint64_t(std::max(getUserProfile()->getDefaultStaleCallTime(), 1)) * 1000,
               mStaleCallSeq);
  }
  handler().onProvisional(getHandle(), response);
  if (isDestroyed() || mPhase != Early || body == nullptr) {
    return;
  }
  if (offer) {
    mPrackDue = rack;
    receiveOffer(response, *body, Provisional);
    return;
  }
  earlySessionDescription(response, *body, reliable);
}

bool ClientInviteSession::acceptReliable(const SipMessage& response) {
  const uint32_t rseq = response.header(h_RSeq).value();
  // 0 means none was seen yet, so the first RSeq is taken as it is. After 7 only 8 passes; a
  // second 7 or a 9 is refused and mLastRseq stays at 7.
  if (mLastRseq != 0 && rseq != mLastRseq + 1) {
    return false;
  }
  mLastRseq = rseq;
  return true;
}

void ClientInviteSession::earlySessionDescription(const SipMessage& response, const Contents& body,
                                                  bool reliable) {
  if (mNegotiation != LocalOffer || mCarrier != InitialInvite) {
    return;  // no answer is due: a repeated or unasked description
  }
  // A reliable answer completes our offer at once. An unreliable one is only kept, and the
  // negotiation stays at LocalOffer so that the 2xx can settle it.
  if (reliable) {
    completeLocalOffer(response, body);
    mEarlyMedia.reset();
  } else if (mEarlyMedia && invite::sameBody(*mEarlyMedia, body)) {
    return;  // the same early media again
  } else {
    mEarlyMedia = invite::keepBody(body);
  }
  notifyEarlyMedia(response, body);
}

void ClientInviteSession::sendPrack(const Data& rack, const Contents* answer) {
  std::unique_ptr<SipMessage> prack = mDialog.makeRequest(PRACK);
  prack->header(h_RAck).value() = rack;
  if (answer != nullptr) {
    prack->setContents(answer);
  }
  sendMessage(std::move(prack));
}

void ClientInviteSession::on2xx(const SipMessage& response) {
  if (mPhase != Early) {
    resendAckFor(response);  // a retransmission
    return;
  }
  if (mCancelled) {
    answeredTooLate(response);
    return;
  }
  mPhase = Confirmed;
  // Puts the stale-call timer out of date: onTimer acts only on a timer that carries the current
  // number.
  ++mStaleCallSeq;
  // RFC 3261 section 13.2.2.4: the 2xx sets route set and target anew.
  mDialog.setRouteSetFromAnswer(response);
  if (response.exists(h_Contacts) && !response.header(h_Contacts).empty()) {
    mDialog.setRemoteTarget(response.header(h_Contacts).front());
  }
  if (response.exists(h_Allows)) {
    mPeerAllowsUpdate = invite::allowsMethod(response, UPDATE);
  }
  mSessionTimer.applyAnswer(response);
  confirmNegotiation(response);
  // The negotiation step calls the handler too, so the call may be over before onConnected is due.
  if (isDestroyed() || mPhase == Ended) {
    return;
  }
  handler().onConnected(getHandle(), response);
  if (!isDestroyed() && mPhase != Ended) {
    startSessionTimer();
    runQueued();
  }
}

void ClientInviteSession::confirmNegotiation(const SipMessage& response) {
  const Contents* body = invite::sessionBody(response);
  // We sent no offer, so the 2xx must bring one. If it does, no ACK goes out yet, since it has to
  // carry our answer. If it does not, an empty ACK still ends the INVITE transaction and the
  // application hears of the broken negotiation.
  if (mCarrier == InitialInvite && mNegotiation == OfferRequested) {
    if (body != nullptr) {
      // The offer is in the 2xx; our answer rides in the ACK.
      mAckDueCSeq = mInviteCSeq;
      receiveOffer(response, *body, FinalAnswer);
      return;
    }
    sendAck(mInviteCSeq, nullptr);
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    handler().onIllegalNegotiation(getSessionHandle(), response);
    return;
  }
  sendAck(mInviteCSeq, nullptr);
  if (mCarrier != InitialInvite || mNegotiation != LocalOffer) {
    return;  // negotiated in the early dialog already
  }
  if (body != nullptr) {
    completeLocalOffer(response, *body);
    notifyAnswer(response, *body);
  } else if (mEarlyMedia) {
    // The answer came only in an unreliable provisional: it stands.
    completeLocalOffer(response, *mEarlyMedia);
  } else {
    // Neither the 2xx nor an earlier provisional answered our offer, so it is withdrawn before the
    // handler is told.
    mProposedLocal.reset();
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    handler().onIllegalNegotiation(getSessionHandle(), response);
  }
  mEarlyMedia.reset();
}

// --- From the attempt ---

void ClientInviteSession::failed(const SipMessage& response, int reason, bool redirected) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  ++mStaleCallSeq;
  mPhase = Ended;
  if (redirected) {
    handler().onRedirected(getHandle(), response);
  }
  handler().onFailure(getHandle(), response);
  reportTerminated(reason, &response);
  destroy();
}

void ClientInviteSession::forkDestroyed() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  ++mStaleCallSeq;
  mPhase = Ended;
  // A session that has already reported its end is destroyed without a second report.
  if (!mTerminatedReported) {
    mTerminatedReported = true;
    handler().onForkDestroyed(getHandle());
  }
  destroy();
}

void ClientInviteSession::answeredTooLate(const SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // RFC 3261 section 13.2.2.4: every 2xx is acknowledged; one that is not
  // wanted then gets BYE.
  mPhase = Confirmed;
  mDialog.setRouteSetFromAnswer(response);
  if (response.exists(h_Contacts) && !response.header(h_Contacts).empty()) {
    mDialog.setRemoteTarget(response.header(h_Contacts).front());
  }
  sendAck(mInviteCSeq, nullptr);
  sendBye();
  // After our own cancel the application hears of a local cancel; a fork that merely lost to
  // another gets onForkDestroyed.
  if (mCancelled) {
    reportTerminated(Reason::LocalCancel, &response);
  } else {
    forkDestroyed();
  }
}

void ClientInviteSession::cancelTimedOut() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  ++mStaleCallSeq;
  reportTerminated(Reason::LocalCancel, nullptr);
  destroy();
}

void ClientInviteSession::onTimer(const DumTimeout& timer) {
  if (timer.type() != DumTimeout::StaleCall) {
    InviteSession::onTimer(timer);
    return;
  }
  if (timer.seq() == mStaleCallSeq && mPhase == Early && !mCancelled) {
    handler().onStaleCallTimeout(getHandle());
    // The application may have ended the call inside onStaleCallTimeout; terminate is called only
    // if it is still early and not cancelled.
    if (!isDestroyed() && mPhase == Early && !mCancelled) {
      handler().terminate(getHandle());
    }
  }
}

}  // namespace resip
