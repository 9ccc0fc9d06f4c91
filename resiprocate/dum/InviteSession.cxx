/*
 * Runs an INVITE session inside a dialog: offers and answers, re-INVITE and UPDATE, the 2xx and
 * its ACK, REFER, INFO and MESSAGE, session timers and the closing BYE. Messages and timers enter
 * through the two dispatch overloads, application calls through verbs such as provideOffer, and
 * both work on the same state: mPhase, mNegotiation, mCarrier and the stored requests. One
 * offer/answer exchange runs at a time; what cannot start is queued, and runQueued tries it again
 * when an exchange, an ACK wait or a glare wait ends. State is set before a handler is called,
 * because handlers may call verbs from inside the callback.
 */
#include "dum/InviteSession.hxx"

#include <algorithm>

#include "dum/ClientSubscription.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/InviteSessionHelpers.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/ServerSubscription.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip {

namespace {

using Reason = InviteSessionHandler::TerminatedReason;

uint32_t cseqOf(const SipMessage& msg) {
  return msg.header(h_CSeq).sequence();
}

int codeOf(const SipMessage& response) {
  return response.header(h_StatusLine).statusCode();
}

// RFC 3261 section 14.1: the owner of the Call-ID waits 2.1 to 4 s, the
// other side 0 to 2 s, in units of 10 ms.
uint64_t glareDelayMs(bool callIdOwner) {
  // The modulo gives 0 to 190 steps for the owner and 0 to 200 for the other side. A draw of 500
  // means 118 steps, so 3280 ms, for the owner, and 98 steps, so 980 ms, for the other. The two
  // ranges do not overlap, so both sides cannot pick the same delay.
  const int steps = Random::getRandom();
  return callIdOwner ? 2100 + uint64_t(steps % 191) * 10 : uint64_t(steps % 201) * 10;
}

}  // namespace

InviteSession::InviteSession(DialogUsageManager& dum, Dialog& dialog)
    : DialogUsage(dum, dialog), mSessionTimer(*getUserProfile(), *dum.getMasterProfile()) {}

InviteSession::~InviteSession() = default;

InviteSessionHandler& InviteSession::handler() {
  // A handler must be set on the usage manager before a session sends or reports anything: the
  // pointer is used without a check.
  return *mDum.getInviteSessionHandler();
}

// --- Sending ---

void InviteSession::sendMessage(std::unique_ptr<SipMessage> msg) {
  // Callers store a request for later retries before they call this, so the stored form predates
  // the handler's look at the message.
  handler().onReadyToSend(getSessionHandle(), *msg);
  DialogUsage::send(std::move(msg));
}

std::unique_ptr<SipMessage> InviteSession::makeResponse(const SipMessage& request, int code) {
  return mDialog.makeResponse(request, code);
}

void InviteSession::respond(const SipMessage& request, int code) {
  sendMessage(makeResponse(request, code));
}

void InviteSession::respondRetryLater(const SipMessage& request) {
  std::unique_ptr<SipMessage> response = makeResponse(request, 500);
  // Gives 0 to 10 seconds, the range that RFC 3261 section 14.2 sets for this 500; a draw of 27
  // gives 5.
  response->header(h_RetryAfter).value() = static_cast<uint32_t>(Random::getRandom() % 11);
  sendMessage(std::move(response));
}

void InviteSession::addCapabilities(SipMessage& msg) {
  mDum.addCapabilities(msg, *getUserProfile(), INVITE);
}

// --- State ---

bool InviteSession::isConnected() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Accepted counts as connected although the ACK is still awaited; end() treats the two phases
  // differently.
  return mPhase == Accepted || mPhase == Confirmed;
}

bool InviteSession::isEarly() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mPhase == Early;
}

bool InviteSession::isAccepted() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mPhase == Accepted || mPhase == Confirmed;
}

// --- Offer/answer bookkeeping ---

void InviteSession::setProposedLocal(const Contents& body) {
  // Our side of an open exchange. It replaces mLocalSdp only when the exchange completes, so a
  // refused offer leaves the description in use untouched.
  mProposedLocal = invite::keepBody(body);
}

void InviteSession::setProposedRemote(const Contents& body) {
  mProposedRemote = invite::keepBody(body);
}

// Closes an exchange that we offered. mProposedLocal must hold that offer; the move leaves it
// empty for the next one.
void InviteSession::completeLocalOffer(const SipMessage& /*msg*/, const Contents& answer) {
  mLocalSdp = std::move(mProposedLocal);
  mRemoteSdp = invite::keepBody(answer);
  mNegotiation = Stable;
  mCarrier = NoCarrier;
}

// Closes an exchange that the peer offered. Our answer must have gone through setProposedLocal
// first, otherwise the move would leave mLocalSdp null.
void InviteSession::completeRemoteOffer() {
  mLocalSdp = std::move(mProposedLocal);
  mRemoteSdp = std::move(mProposedRemote);
  mNegotiation = Stable;
  mCarrier = NoCarrier;
}

void InviteSession::receiveOffer(const SipMessage& msg, const Contents& offer, Carrier carrier) {
  setProposedRemote(offer);
  mNegotiation = RemoteOffer;
  mCarrier = carrier;
  // Last on purpose: the handler may call provideAnswer or reject at once, and both decide by the
  // state set above.
  notifyOffer(msg, offer);
}

void InviteSession::receiveOfferInRequest(const SipMessage& request, const Contents& offer,
                                          Carrier carrier) {
  // The answer travels in the response to this request, perhaps long after dispatch has returned,
  // so the session keeps its own copy until then.
  mServerExchange = std::make_unique<SipMessage>(request);
  receiveOffer(request, offer, carrier);
}

void InviteSession::notifyOffer(const SipMessage& msg, const Contents& offer) {
  InviteSessionHandler& h = handler();
  const auto* sdp = dynamic_cast<const SdpContents*>(&offer);
  // SDP goes to the typed overload unless the handler works in generic mode; other bodies go to
  // the Contents overload. The three functions below choose in the same way.
  if (sdp != nullptr && !h.isGenericOfferAnswer()) {
    h.onOffer(getSessionHandle(), msg, *sdp);
  } else {
    h.onOffer(getSessionHandle(), msg, offer);
  }
}

void InviteSession::notifyAnswer(const SipMessage& msg, const Contents& answer) {
  InviteSessionHandler& h = handler();
  const auto* sdp = dynamic_cast<const SdpContents*>(&answer);
  if (sdp != nullptr && !h.isGenericOfferAnswer()) {
    h.onAnswer(getSessionHandle(), msg, *sdp);
  } else {
    h.onAnswer(getSessionHandle(), msg, answer);
  }
}

void InviteSession::notifyEarlyMedia(const SipMessage& msg, const Contents& body) {
  InviteSessionHandler& h = handler();
  const ClientInviteSessionHandle client(mHam, getId());
  const auto* sdp = dynamic_cast<const SdpContents*>(&body);
  if (sdp != nullptr && !h.isGenericOfferAnswer()) {
    h.onEarlyMedia(client, msg, *sdp);
  } else {
    h.onEarlyMedia(client, msg, body);
  }
}

void InviteSession::notifyRemoteChanged(const SipMessage& msg, const Contents& body) {
  InviteSessionHandler& h = handler();
  const auto* sdp = dynamic_cast<const SdpContents*>(&body);
  if (sdp != nullptr && !h.isGenericOfferAnswer()) {
    h.onRemoteSdpChanged(getSessionHandle(), msg, *sdp);
  } else {
    // The generic branch calls a callback with a different name here, not an overload of
    // onRemoteSdpChanged.
    h.onRemoteAnswerChanged(getSessionHandle(), msg, body);
  }
}

void InviteSession::offerRefused(const SipMessage* msg) {
  // Both facts are read before the reset below wipes them. A failed refresh is dropped silently,
  // since the application made no offer. Without a message, even a refused offer request is
  // reported through onOfferRejected.
  const bool requested = mNegotiation == OfferRequested;
  const bool refresh = mRefreshExchange;
  mProposedLocal.reset();
  mNegotiation = Stable;
  mCarrier = NoCarrier;
  mRefreshExchange = false;
  if (refresh) {
    return;
  }
  if (requested && msg != nullptr) {
    handler().onOfferRequestRejected(getSessionHandle(), *msg);
  } else {
    handler().onOfferRejected(getSessionHandle(), msg);
  }
}

bool InviteSession::canStartExchange() const {
  // Nothing may be open in either direction, our last 2xx must be acknowledged (m2xxText is empty
  // then) and no glare wait may run. Accepted fails even so, because neither of the tests below
  // lets it through.
  if (mPhase == Ended || mNegotiation != Stable || mClientExchange || mServerExchange ||
      !m2xxText.empty() || mGlareWait) {
    return false;
  }
  if (mPhase == Confirmed) {
    return true;
  }
  // Early: an UPDATE, once the first exchange is complete (RFC 3311
  // section 5.1) and the peer takes UPDATE.
  return mPhase == Early && mPeerAllowsUpdate && mLocalSdp != nullptr && mRemoteSdp != nullptr;
}

void InviteSession::startOffer(std::unique_ptr<Contents> offer) {
  // Call this only after canStartExchange has agreed: outside Confirmed an UPDATE goes out without
  // another look at whether the peer takes it.
  mProposedLocal = std::move(offer);
  mNegotiation = LocalOffer;
  if (mPhase == Confirmed) {
    mCarrier = Reinvite;
    sendExchangeRequest(INVITE, mProposedLocal.get());
  } else {
    mCarrier = Update;
    sendExchangeRequest(UPDATE, mProposedLocal.get());
  }
}

void InviteSession::sendExchangeRequest(MethodTypes method, const Contents* offer) {
  std::unique_ptr<SipMessage> request = mDialog.makeRequest(method);
  addCapabilities(*request);
  mSessionTimer.addToRequest(*request);
  // A null offer means either a re-INVITE that asks the peer for its offer or an UPDATE that only
  // refreshes the session.
  if (offer != nullptr) {
    request->setContents(offer);
  }
  // The number matches the response to this request, and the stored request is what goes out again
  // after a 401 or 407.
  mClientExchange.cseq = cseqOf(*request);
  mClientExchange.method = method;
  mClientExchange.stored.store(*request);
  if (method == INVITE) {
    // A setting of 40 gives 40000 ms; 0 or less is raised to 1 second. When the timer fires, the
    // handler is told and the exchange stays open.
    startTimer(DumTimeout::StaleReInvite,
               uint64_t(std::max(getUserProfile()->getDefaultStaleReInviteTime(), 1)) * 1000,
               mStaleReinviteSeq);
  }
  sendMessage(std::move(request));
}

void InviteSession::runQueued() {
  if (mPhase == Ended || !canStartExchange()) {
    return;
  }
  // At most one item goes out per call, in the order offer, offer request, refresh. The others
  // keep their place until the next exchange ends. An offer request also waits for Confirmed, as
  // it needs a re-INVITE.
  if (mQueuedOffer) {
    startOffer(std::move(mQueuedOffer));
  } else if (mQueuedOfferRequest && mPhase == Confirmed) {
    mQueuedOfferRequest = false;
    mNegotiation = OfferRequested;
    mCarrier = Reinvite;
    sendExchangeRequest(INVITE, nullptr);
  } else if (mRefreshDue) {
    sendRefresh();
  }
}

// --- Verbs ---

void InviteSession::provideOffer(const Contents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mPhase == Ended) {
    WarningLog(<< "provideOffer on an ended session");
    return;
  }
  // The peer sent a re-INVITE without an offer, so ours belongs in its 2xx and must not be queued
  // as an exchange of its own.
  if (mNegotiation == OfferRequired && mCarrier == Reinvite) {
    answerWithOffer(offer);
    return;
  }
  // A new offer of the application: it may be retried after glare again.
  mGlareRetried = false;
  if (!canStartExchange()) {
    // The latest wish wins: a new offer replaces a queued one and cancels a queued offer request,
    // and requestOffer does the reverse.
    mQueuedOffer = invite::keepBody(offer);
    mQueuedOfferRequest = false;
    return;
  }
  startOffer(invite::keepBody(offer));
}

void InviteSession::answerWithOffer(const Contents& offer) {
  setProposedLocal(offer);
  mNegotiation = LocalOffer;
  // The offer rides in our 2xx, so its answer is due in the ACK, where takeAnswerFromAck looks for
  // this state.
  mCarrier = FinalAnswer;
  std::unique_ptr<SipMessage> response = makeResponse(*mServerExchange, 200);
  addCapabilities(*response);
  mSessionTimer.answerRequest(*mServerExchange, *response);
  response->setContents(&offer);
  // Dropped only now, since the response was built from it. Left in place, it would be answered a
  // second time by answerPendingRequests.
  mServerExchange.reset();
  send2xx(std::move(response));
  startSessionTimer();
}

void InviteSession::provideAnswer(const Contents& answer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mNegotiation != RemoteOffer) {
    WarningLog(<< "provideAnswer without an offer to answer");
    return;
  }
  // The carrier decides the way back: a 200 to the stored request for Reinvite, Update and Prack,
  // or the ACK when the offer came in the 2xx to our INVITE.
  switch (mCarrier) {
    case Reinvite:
    case Update:
    case Prack:
      answerExchange(answer);
      break;
    case FinalAnswer:
      setProposedLocal(answer);
      completeRemoteOffer();
      // This ACK was held back when the 2xx arrived, and mAckDueCSeq kept the number of the INVITE
      // that it must carry.
      sendAck(mAckDueCSeq, &answer);
      runQueued();
      break;
    default:
      WarningLog(<< "provideAnswer: the offer cannot be answered now");
      break;
  }
}

void InviteSession::answerExchange(const Contents& answer) {
  setProposedLocal(answer);
  std::unique_ptr<SipMessage> response = makeResponse(*mServerExchange, 200);
  // Read now, because the request is gone by the time the method decides how to send.
  const MethodTypes method = mServerExchange->method();
  // A PRACK does not refresh the session, so it gets no timer headers and the running session
  // timer is left alone.
  if (method != PRACK) {
    addCapabilities(*response);
    mSessionTimer.answerRequest(*mServerExchange, *response);
  }
  response->setContents(&answer);
  mServerExchange.reset();
  completeRemoteOffer();
  if (method == INVITE) {
    send2xx(std::move(response));
  } else {
    sendMessage(std::move(response));
  }
  if (method != PRACK) {
    startSessionTimer();
  }
  // After a re-INVITE this starts nothing yet, since the new 2xx still waits for its ACK; onAck
  // calls it again.
  runQueued();
}

void InviteSession::requestOffer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mPhase == Ended) {
    WarningLog(<< "requestOffer on an ended session");
    return;
  }
  mGlareRetried = false;
  // Asking for an offer takes a re-INVITE, so Confirmed is required even where an early UPDATE
  // could go out.
  if (!canStartExchange() || mPhase != Confirmed) {
    mQueuedOfferRequest = true;
    mQueuedOffer.reset();
    return;
  }
  mNegotiation = OfferRequested;
  mCarrier = Reinvite;
  sendExchangeRequest(INVITE, nullptr);
}

void InviteSession::reject(int statusCode, WarningCategory* warning) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Covers an offer that came in a request as well as a re-INVITE that asks for one. The error
  // response closes the exchange and leaves the descriptions in use as they were.
  if ((mNegotiation == RemoteOffer || mNegotiation == OfferRequired) && mServerExchange) {
    std::unique_ptr<SipMessage> response = makeResponse(*mServerExchange, statusCode);
    if (warning != nullptr) {
      response->header(h_Warnings).push_back(*warning);
    }
    mServerExchange.reset();
    mProposedRemote.reset();
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    sendMessage(std::move(response));
    runQueued();
    return;
  }
  if (mNegotiation == RemoteOffer && mCarrier == FinalAnswer) {
    // An offer in the 2xx to our INVITE cannot be refused: the 2xx is
    // acknowledged, then the session ends.
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    mProposedRemote.reset();
    sendAck(mAckDueCSeq, nullptr);
    // The negotiation state was reset above, so end() does not send the ACK a second time.
    end();
    return;
  }
  WarningLog(<< "reject: no offer waits for an answer");
}

void InviteSession::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  switch (mPhase) {
    case Ended:
      return;
    case Early:
      endEarly();
      return;
    case Accepted:
      // RFC 3261 section 15: no BYE before the ACK of our 2xx.
      mEndAfterAck = true;
      return;
    case Confirmed:
      // The peer's 2xx carried an offer that was never answered, so its ACK is still owed. It goes
      // out without an answer before the BYE.
      if (mNegotiation == RemoteOffer && mCarrier == FinalAnswer) {
        sendAck(mAckDueCSeq, nullptr);
      }
      // The object outlives this call: it is destroyed when the BYE gets its final response, so a
      // challenge to the BYE can still be met.
      sendBye();
      reportTerminated(Reason::LocalBye, nullptr);
      return;
  }
}

void InviteSession::endEarly() {}

// --- Requests in the dialog ---

void InviteSession::refer(const NameAddr& referTo, bool referSub) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  sendRefer(referTo, referSub);
}

void InviteSession::refer(const NameAddr& referTo, InviteSessionHandle sessionToReplace,
                          bool referSub) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!sessionToReplace.isValid()) {
    WarningLog(<< "refer: the session to replace is gone");
    return;
  }
  // RFC 3891: the tags as the transfer target sees that dialog (its own tag
  // is our remote tag).
  const DialogId& id = sessionToReplace->getDialogId();
  // With call id abc, remote tag r1 and local tag l1 this gives abc;to-tag=r1;from-tag=l1.
  const Data replaces =
      id.getCallId() + ";to-tag=" + id.getRemoteTag() + ";from-tag=" + id.getLocalTag();
  NameAddr target(referTo);
  // Encoded because the value becomes a header inside the Refer-To URI, where characters such as ;
  // and = have a meaning of their own.
  target.uri().embeddedHeadersText() = "Replaces=" + replaces.charEncoded();
  sendRefer(target, referSub);
}

void InviteSession::sendRefer(const NameAddr& referTo, bool referSub) {
  if (mPhase == Ended) {
    WarningLog(<< "refer on an ended session");
    return;
  }
  std::unique_ptr<SipMessage> request = mDialog.makeRequest(REFER);
  request->header(h_ReferTo) = referTo;
  NameAddr referredBy(myAddr());
  // The tag belongs to this dialog, not to the address of the referrer.
  referredBy.remove(p_tag);
  request->header(h_ReferredBy) = referredBy;
  if (!referSub) {
    // RFC 4488.
    request->header(h_ReferSub).value() = "false";
    invite::addToken(*request, h_Supporteds, "norefersub");
  }
  // One REFER is tracked at a time. If a second goes out before the first is answered, the CSeq
  // check in onReferResponse drops the response to the first. The fields are set before sending
  // because a NOTIFY may arrive ahead of the response.
  mReferSubscribed = referSub;
  mReferSubscriptionMade = false;
  mRefer.store(*request);
  mReferCSeq = cseqOf(*request);
  sendMessage(std::move(request));
}

void InviteSession::acceptReferNoSub(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mServerReferNoSub) {
    WarningLog(<< "acceptReferNoSub: no REFER waits for an answer");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mServerReferNoSub, statusCode);
  // Confirms to the peer that no subscription was made (RFC 4488).
  response->header(h_ReferSub).value() = "false";
  mServerReferNoSub.reset();
  sendMessage(std::move(response));
}

void InviteSession::rejectReferNoSub(int responseCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mServerReferNoSub) {
    WarningLog(<< "rejectReferNoSub: no REFER waits for an answer");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mServerReferNoSub, responseCode);
  mServerReferNoSub.reset();
  sendMessage(std::move(response));
}

void InviteSession::info(const Contents& contents) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mNitQueue.push_back({INFO, invite::keepBody(contents)});
  sendNextNit();
}

void InviteSession::message(const Contents& contents) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mNitQueue.push_back({MESSAGE, invite::keepBody(contents)});
  sendNextNit();
}

void InviteSession::sendNextNit() {
  // One INFO or MESSAGE is outstanding at a time. Of three queued bodies the first leaves at once,
  // the second after the final response to the first, and so on. After the end of the session the
  // queue is no longer sent.
  if (mNitRequest || mNitQueue.empty() || mPhase == Ended) {
    return;
  }
  QueuedNit next = std::move(mNitQueue.front());
  mNitQueue.pop_front();
  std::unique_ptr<SipMessage> request = mDialog.makeRequest(next.method);
  request->setContents(next.body.get());
  // Kept to match the response by CSeq and to send the request again with credentials.
  mNitRequest = StoredRequest::copy(*request);
  sendMessage(std::move(request));
}

void InviteSession::acceptNIT(int statusCode, const Contents* contents) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mServerNit) {
    WarningLog(<< "acceptNIT: no INFO or MESSAGE waits for an answer");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mServerNit, statusCode);
  if (contents != nullptr) {
    response->setContents(contents);
  }
  // Frees the slot for the peer's next INFO or MESSAGE, which onNit turns away with a 500 until
  // then.
  mServerNit.reset();
  sendMessage(std::move(response));
}

void InviteSession::rejectNIT(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mServerNit) {
    WarningLog(<< "rejectNIT: no INFO or MESSAGE waits for an answer");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mServerNit, statusCode);
  mServerNit.reset();
  sendMessage(std::move(response));
}

// --- Incoming ---

void InviteSession::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    dispatchRequest(msg);
  } else {
    dispatchResponse(msg);
  }
}

void InviteSession::dispatchRequest(const SipMessage& request) {
  switch (request.method()) {
    case INVITE:
      onReinvite(request);
      break;
    case UPDATE:
      onUpdate(request);
      break;
    case ACK:
      onAck(request);
      break;
    case BYE:
      onBye(request);
      break;
    case PRACK:
      onPrack(request);
      break;
    case CANCEL:
      onCancel(request);
      break;
    case INFO:
    case MESSAGE:
      onNit(request);
      break;
    case REFER:
      onRefer(request);
      break;
    case NOTIFY:
      onNotifyBeforeReferAnswer(request);
      break;
    case OPTIONS:
      answerOptions(request);
      break;
    default:
      respond(request, 405);
      break;
  }
}

void InviteSession::dispatchResponse(const SipMessage& response) {
  // The start line of a response names no method; the CSeq tells which kind of request it answers.
  switch (response.header(h_CSeq).method()) {
    case INVITE:
      onInviteResponse(response);
      break;
    case UPDATE:
      onUpdateResponse(response);
      break;
    case BYE:
      onByeResponse(response);
      break;
    case PRACK:
      onPrackResponse(response);
      break;
    case INFO:
    case MESSAGE:
      onNitResponse(response);
      break;
    case REFER:
      onReferResponse(response);
      break;
    default:
      break;
  }
}

bool InviteSession::acceptRefreshingRequest(const SipMessage& request) {
  // A result other than zero is the smallest interval we take, and the 422 tells it to the peer.
  // This test comes first so that a refused request changes neither the remote target nor what we
  // know of the peer's methods. On false the response is already out and the caller must stop.
  if (const uint32_t minSe = mSessionTimer.minSeFor422(request)) {
    std::unique_ptr<SipMessage> response = makeResponse(request, 422);
    response->header(h_MinSE).value() = minSe;
    sendMessage(std::move(response));
    return false;
  }
  // Re-INVITE and UPDATE both refresh the target (RFC 3261 section 12.2). Without a Contact the
  // old target stays.
  if (request.exists(h_Contacts) && !request.header(h_Contacts).empty()) {
    mDialog.setRemoteTarget(request.header(h_Contacts).front());
  }
  if (request.exists(h_Allows)) {
    // Without an Allow header the earlier value stays; it later decides whether an early offer may
    // go and how a refresh is sent.
    mPeerAllowsUpdate = invite::allowsMethod(request, UPDATE);
  }
  return true;
}

// Whether an offer of the peer now meets one of ours: ours is out, or
// waits to go out (not merely for the glare time, which exists to let the
// peer's go first).
bool InviteSession::ownOfferPending() const {
  return mNegotiation == LocalOffer || mNegotiation == OfferRequested ||
         ((mQueuedOffer || mQueuedOfferRequest) && !mGlareWait);
}

void InviteSession::onReinvite(const SipMessage& request) {
  if (mPhase == Ended) {
    respond(request, 481);
    return;
  }
  // RFC 3261 section 14.2: 491 while our INVITE (or our offer) is under way,
  // 500 while an INVITE of the peer still waits for our answer.
  if (ownOfferPending() || (mClientExchange && mClientExchange.method == INVITE)) {
    respond(request, 491);
    return;
  }
  // What is left here is an open exchange of the peer, a 2xx of ours without its ACK, or a session
  // not yet Confirmed. The peer may try again after the random delay.
  if (mPhase != Confirmed || mServerExchange || mNegotiation != Stable || !m2xxText.empty()) {
    respondRetryLater(request);
    return;
  }
  if (!acceptRefreshingRequest(request)) {
    return;
  }
  if (const Contents* offer = invite::sessionBody(request)) {
    receiveOfferInRequest(request, *offer, Reinvite);
    return;
  }
  // Stored before the callback, so that provideOffer works from inside onOfferRequired and finds
  // the request that its offer must answer.
  mServerExchange = std::make_unique<SipMessage>(request);
  mNegotiation = OfferRequired;
  mCarrier = Reinvite;
  handler().onOfferRequired(getSessionHandle(), request);
}

void InviteSession::onUpdate(const SipMessage& request) {
  if (mPhase == Ended) {
    respond(request, 481);
    return;
  }
  const Contents* offer = invite::sessionBody(request);
  // RFC 3311 section 5.2: 491 against our own offer, 500 while the peer's
  // last one waits for our answer.
  if (offer != nullptr && ownOfferPending()) {
    respond(request, 491);
    return;
  }
  if (offer != nullptr && (mNegotiation != Stable || mServerExchange)) {
    respondRetryLater(request);
    return;
  }
  if (!acceptRefreshingRequest(request)) {
    return;
  }
  if (offer == nullptr) {
    // A session refresh.
    std::unique_ptr<SipMessage> response = makeResponse(request, 200);
    // Answered at once, without a callback; the session timer then starts again from the agreed
    // values.
    mSessionTimer.answerRequest(request, *response);
    sendMessage(std::move(response));
    startSessionTimer();
    return;
  }
  receiveOfferInRequest(request, *offer, Update);
}

void InviteSession::onAck(const SipMessage& ack) {
  if (!takeAckOf2xx(ack)) {
    return;  // a retransmission
  }
  // onAckReceived is reported only for an ACK that owed no answer. Otherwise the handler has
  // already heard onAnswer or onIllegalNegotiation.
  if (takeAnswerFromAck(ack) == AckAnswer::NotDue) {
    handler().onAckReceived(getSessionHandle(), ack);
  }
  if (mEndAfterAck) {
    mEndAfterAck = false;
    end();
    return;
  }
  runQueued();
}

InviteSession::AckAnswer InviteSession::takeAnswerFromAck(const SipMessage& ack) {
  // An answer is due here only if our 2xx carried the offer, as answerWithOffer arranges.
  if (mNegotiation != LocalOffer || mCarrier != FinalAnswer) {
    return AckAnswer::NotDue;
  }
  const Contents* answer = invite::sessionBody(ack);
  if (answer == nullptr) {
    // The offer is dropped and the exchange closed, so the old description stays in force and
    // later exchanges can start.
    mProposedLocal.reset();
    mNegotiation = Stable;
    mCarrier = NoCarrier;
    handler().onIllegalNegotiation(getSessionHandle(), ack);
    return AckAnswer::Missing;
  }
  completeLocalOffer(ack, *answer);
  notifyAnswer(ack, *answer);
  return AckAnswer::Taken;
}

void InviteSession::onBye(const SipMessage& bye) {
  respond(bye, 200);
  // Requests of the peer that still wait get a final response too, since nobody will answer them
  // after the session is gone.
  answerPendingRequests(487);
  stop2xxRetransmissions();
  // Ended is set before the callback, so that verbs called from onTerminated find the session
  // over. destroy() comes last because the handler still receives the session's handle.
  mPhase = Ended;
  reportTerminated(Reason::RemoteBye, &bye);
  destroy();
}

void InviteSession::onPrack(const SipMessage& prack) {
  respond(prack, 481);
}

void InviteSession::onCancel(const SipMessage& /*cancel*/) {
  // The stack has answered it; an INVITE already answered stays answered.
}

void InviteSession::onNit(const SipMessage& request) {
  if (mPhase == Ended) {
    respond(request, 481);
    return;
  }
  if (mServerNit) {
    respondRetryLater(request);
    return;
  }
  // Stored before the callback, so that acceptNIT or rejectNIT may be called from inside it.
  mServerNit = std::make_unique<SipMessage>(request);
  if (request.method() == INFO) {
    handler().onInfo(getSessionHandle(), request);
  } else {
    handler().onMessage(getSessionHandle(), request);
  }
}

void InviteSession::onRefer(const SipMessage& request) {
  if (mPhase == Ended) {
    respond(request, 481);
    return;
  }
  // RFC 3515 section 2.4.1: exactly one Refer-To.
  if (!request.exists(h_ReferTo) || request.count(h_ReferTo) != 1) {
    respond(request, 400);
    return;
  }
  // A missing Refer-Sub header means that the peer wants the subscription, which is the default of
  // RFC 3515.
  const bool noSubscription =
      request.exists(h_ReferSub) && isEqualNoCase(request.header(h_ReferSub).value(), "false");
  if (noSubscription) {
    if (mServerReferNoSub) {
      respondRetryLater(request);
      return;
    }
    mServerReferNoSub = std::make_unique<SipMessage>(request);
    handler().onReferNoSub(getSessionHandle(), request);
    return;
  }
  ServerSubscription& subscription = mDialog.makeServerSubscription(request);
  // The subscription gets this REFER and mServerReferNoSub stays empty, so acceptReferNoSub and
  // rejectReferNoSub do not answer it.
  subscription.holdReferRequest(request);
  handler().onRefer(getSessionHandle(), subscription.getHandle(), request);
}

void InviteSession::onNotifyBeforeReferAnswer(const SipMessage& notify) {
  const bool refer =
      notify.exists(h_Event) && isEqualNoCase(notify.header(h_Event).value(), "refer");
  // Only the first NOTIFY for a REFER of ours that still awaits its final response makes a
  // subscription here. That response clears mRefer, and a later NOTIFY that comes this way gets a
  // 481.
  if (!refer || mRefer.empty() || !mReferSubscribed || mReferSubscriptionMade) {
    respond(notify, 481);
    return;
  }
  // RFC 3515 section 2.4.4: the NOTIFY may overtake the 202.
  std::unique_ptr<SipMessage> request = mRefer.load();
  ClientSubscription& subscription = mDialog.makeClientSubscription(*request);
  // Tells onReferResponse to look this subscription up instead of making a second one.
  mReferSubscriptionMade = true;
  subscription.dispatchNotify(notify, false);
}

void InviteSession::answerOptions(const SipMessage& request) {
  std::unique_ptr<SipMessage> response = makeResponse(request, 200);
  for (Headers::Type header : {Headers::Allow, Headers::Accept, Headers::AcceptEncoding,
                               Headers::AcceptLanguage, Headers::Supported}) {
    mDum.addCapability(*response, header, INVITE);
  }
  sendMessage(std::move(response));
}

// --- Answers to our requests ---

void InviteSession::onInviteResponse(const SipMessage& response) {
  onReinviteResponse(response);
}

void InviteSession::onPrackResponse(const SipMessage& /*response*/) {}

void InviteSession::onReinviteResponse(const SipMessage& response) {
  const int code = codeOf(response);
  if (!mClientExchange || cseqOf(response) != mClientExchange.cseq) {
    // A 2xx that matches no open request is most likely a repeat whose ACK was lost, so the stored
    // ACK goes out again.
    if (code / 100 == 2) {
      resendAckFor(response);
    }
    return;
  }
  if (code < 200) {
    return;
  }
  // Voids the StaleReInvite timer: one started with number 4 now meets 5 in onTimer and is
  // ignored.
  ++mStaleReinviteSeq;
  if (code < 300) {
    exchangeAnswered(response);
  } else {
    exchangeFailed(response);
  }
}

void InviteSession::onUpdateResponse(const SipMessage& response) {
  const int code = codeOf(response);
  if (!mClientExchange || cseqOf(response) != mClientExchange.cseq || code < 200) {
    return;
  }
  if (code < 300) {
    exchangeAnswered(response);
  } else {
    exchangeFailed(response);
  }
}

void InviteSession::exchangeAnswered(const SipMessage& response) {
  const bool isInvite = response.header(h_CSeq).method() == INVITE;
  // Saved because the next line clears the record, and the ACK needs the number of the INVITE.
  const uint32_t cseq = mClientExchange.cseq;
  mClientExchange = PendingClientRequest();
  mGlareRetried = false;
  if (response.exists(h_Contacts) && !response.header(h_Contacts).empty()) {
    mDialog.setRemoteTarget(response.header(h_Contacts).front());
  }
  if (response.exists(h_Allows)) {
    mPeerAllowsUpdate = invite::allowsMethod(response, UPDATE);
  }
  mSessionTimer.applyAnswer(response);
  startSessionTimer();
  const Contents* body = invite::sessionBody(response);
  if (mNegotiation == OfferRequested) {
    if (body == nullptr) {
      // The 2xx must be acknowledged even though the offer we asked for is missing.
      sendAck(cseq, nullptr);
      mNegotiation = Stable;
      mCarrier = NoCarrier;
      handler().onIllegalNegotiation(getSessionHandle(), response);
      return;
    }
    // Our answer rides in the ACK (provideAnswer).
    mAckDueCSeq = cseq;
    // The ACK waits until provideAnswer, reject or end sends it. If the 2xx is repeated before
    // that, resendAckFor finds no ACK with this number and stays silent.
    receiveOffer(response, *body, FinalAnswer);
    return;
  }
  // Sent before the body is judged, because a 2xx to an INVITE needs its ACK whether or not the
  // answer is there. An UPDATE has none.
  if (isInvite) {
    sendAck(cseq, nullptr);
  }
  if (mNegotiation == LocalOffer) {
    if (body == nullptr) {
      mProposedLocal.reset();
      mNegotiation = Stable;
      mCarrier = NoCarrier;
      mRefreshExchange = false;
      handler().onIllegalNegotiation(getSessionHandle(), response);
      return;
    }
    answerToOwnOffer(response, *body);
  }
  // Cleared only now, since answerToOwnOffer reads it to tell a refresh from an offer of the
  // application.
  mRefreshExchange = false;
  runQueued();
}

void InviteSession::answerToOwnOffer(const SipMessage& response, const Contents& answer) {
  if (!mRefreshExchange) {
    completeLocalOffer(response, answer);
    notifyAnswer(response, answer);
    return;
  }
  // A refresh offered the description in use; only a changed answer is news.
  mProposedLocal.reset();
  mNegotiation = Stable;
  mCarrier = NoCarrier;
  // The same answer again changes nothing and is not reported; a different one replaces the remote
  // description.
  if (mRemoteSdp && !invite::sameBody(*mRemoteSdp, answer)) {
    mRemoteSdp = invite::keepBody(answer);
    notifyRemoteChanged(response, answer);
  }
}

void InviteSession::exchangeFailed(const SipMessage& response) {
  const int code = codeOf(response);
  // Ways to recover come first: credentials, then the 422 and 491 retries. The handler hears of a
  // failure only when none applies.
  if ((code == 401 || code == 407) && retryWithCredentials(response, mClientExchange.stored)) {
    // The retry carries its own number; with the old one here, its response would be dropped as a
    // stranger.
    mClientExchange.cseq = mLastRetryCSeq;
    return;
  }
  if (retryExchange(response)) {
    return;
  }
  mClientExchange = PendingClientRequest();
  if (code == 408 || code == 481) {
    dialogFailed(response);
    return;
  }
  offerRefused(&response);
  runQueued();
}

bool InviteSession::retryWithCredentials(const SipMessage& response, StoredRequest& stored) {
  std::unique_ptr<SipMessage> request = stored.load();
  // False means that nothing was stored or that the challenge could not be met; the caller then
  // treats the response as a failure.
  if (!request || !mDialog.answerChallenge(response, *request)) {
    return false;
  }
  // The version with credentials replaces the stored one, so a further challenge works from what
  // was last sent.
  stored.store(*request);
  mLastRetryCSeq = cseqOf(*request);
  // Goes past sendMessage, so onReadyToSend is not called again for a request that the handler has
  // already seen.
  DialogUsage::send(std::move(request));
  return true;
}

bool InviteSession::retryExchange(const SipMessage& response) {
  const int code = codeOf(response);
  const MethodTypes method = response.header(h_CSeq).method();
  if (code == 422 && mSessionTimer.raiseFrom422(response)) {
    // Built anew, not resent, so that addToRequest runs again after the raise. The offer under way
    // goes along unchanged; a request without one passes null.
    sendExchangeRequest(method, mNegotiation == LocalOffer ? mProposedLocal.get() : nullptr);
    return true;
  }
  // A second 491 in a row counts as a refusal. A successful exchange or a new call from the
  // application allows another retry.
  if (code != 491 || mGlareRetried) {
    return false;
  }
  // RFC 3261 section 14.1: the same offer goes again after a random time,
  // once; the peer's offer may come first meanwhile.
  mGlareRetried = true;
  mClientExchange = PendingClientRequest();
  // The failed exchange returns to the queue of its kind, and runQueued sends it when the Glare
  // timer fires.
  if (mRefreshExchange) {
    mRefreshDue = true;
  } else if (mNegotiation == OfferRequested) {
    mQueuedOfferRequest = true;
  } else if (mNegotiation == LocalOffer) {
    mQueuedOffer = std::move(mProposedLocal);
  }
  mRefreshExchange = false;
  mNegotiation = Stable;
  mCarrier = NoCarrier;
  // Holds back our own exchanges, while ownOfferPending no longer counts the queued offer, so the
  // peer's can come in.
  mGlareWait = true;
  startTimer(DumTimeout::Glare, glareDelayMs(mCallIdOwner), mGlareSeq);
  return true;
}

void InviteSession::dialogFailed(const SipMessage& response) {
  if (mPhase == Ended) {
    return;
  }
  const bool timeout = codeOf(response) == 408;
  if (timeout) {
    // The peer may still be there: it hears of the end.
    sendBye();
  }
  reportTerminated(timeout ? Reason::Timeout : Reason::Error, &response);
  // With a BYE out, the object must wait for its response, and onByeResponse destroys it. Without
  // one no response will come, so it goes now.
  if (!mByeSent) {
    destroy();
  }
}

void InviteSession::onNitResponse(const SipMessage& response) {
  const int code = codeOf(response);
  if (code < 200 || !mNitRequest || cseqOf(response) != cseqOf(*mNitRequest)) {
    return;
  }
  if (code == 401 || code == 407) {
    // Works on a copy, so mNitRequest still holds the original if the challenge cannot be met and
    // the failure is reported below.
    std::unique_ptr<SipMessage> retry = StoredRequest::copy(*mNitRequest);
    if (mDialog.answerChallenge(response, *retry)) {
      mNitRequest = StoredRequest::copy(*retry);
      DialogUsage::send(std::move(retry));
      return;
    }
  }
  const bool info = mNitRequest->method() == INFO;
  InviteSessionHandler& h = handler();
  if (code < 300) {
    info ? h.onInfoSuccess(getSessionHandle(), response)
         : h.onMessageSuccess(getSessionHandle(), response);
  } else {
    info ? h.onInfoFailure(getSessionHandle(), response)
         : h.onMessageFailure(getSessionHandle(), response);
  }
  // Freed after the callback: an info() call made inside it only joins the queue, and sendNextNit
  // then sends the front item.
  mNitRequest.reset();
  if (code == 481) {
    dialogFailed(response);
    return;
  }
  sendNextNit();
}

void InviteSession::onReferResponse(const SipMessage& response) {
  const int code = codeOf(response);
  if (code < 200 || mRefer.empty() || cseqOf(response) != mReferCSeq) {
    return;
  }
  if ((code == 401 || code == 407) && retryWithCredentials(response, mRefer)) {
    mReferCSeq = mLastRetryCSeq;
    return;
  }
  if (code >= 300) {
    mRefer.clear();
    handler().onReferRejected(getSessionHandle(), response);
    return;
  }
  // RFC 4488: the peer says whether it keeps a subscription.
  const bool subscribed =
      mReferSubscribed &&
      !(response.exists(h_ReferSub) && isEqualNoCase(response.header(h_ReferSub).value(), "false"));
  ClientSubscriptionHandle subscriptionHandle;
  if (subscribed) {
    ClientSubscription* subscription = nullptr;
    // A NOTIFY overtook this response and the subscription exists already. It is found by the
    // event id, which is the CSeq number of the REFER: "7" for CSeq 7.
    if (mReferSubscriptionMade) {
      subscription = mDialog.findClientSubscription("refer", Data(mReferCSeq));
    } else {
      std::unique_ptr<SipMessage> request = mRefer.load();
      subscription = &mDialog.makeClientSubscription(*request);
      mReferSubscriptionMade = true;
    }
    if (subscription != nullptr) {
      subscription->dispatch(response);
      subscriptionHandle = subscription->getHandle();
    }
  }
  mRefer.clear();
  handler().onReferAccepted(getSessionHandle(), subscriptionHandle, response);
}

void InviteSession::onByeResponse(const SipMessage& response) {
  const int code = codeOf(response);
  if (code < 200) {
    return;
  }
  if ((code == 401 || code == 407) && retryWithCredentials(response, mBye)) {
    return;
  }
  // Any other final response, even an error, ends the wait, since the session was over on our side
  // when the BYE went out.
  destroy();
}

// --- INVITE transactions ---

void InviteSession::send2xx(std::unique_ptr<SipMessage> response) {
  m2xxCSeq = cseqOf(*response);
  // Called here and not through sendMessage, so that the handler is done with the message before
  // its bytes are fixed for the resends.
  handler().onReadyToSend(getSessionHandle(), *response);
  // Encoded once: the stack sends the bytes kept for retransmissions.
  response->encodeAhead();
  m2xxText.clear();
  // While this text is not empty, a 2xx waits for its ACK; canStartExchange, onReinvite and
  // onTimer test it for that.
  response->encode(m2xxText);
  m2xxInterval = TransactionTimer::T1;
  m2xxElapsedMs = 0;
  // One timer both resends and gives up: a second one for the 64*T1 wait
  // would almost always fire long after the ACK, only to be ignored.
  m2xxTimer = startTimer(DumTimeout::Retransmit200, m2xxInterval, m2xxSeq);
  DialogUsage::send(std::move(response));
}

void InviteSession::stop2xxRetransmissions() {
  if (!m2xxText.empty()) {
    // Nearly every 2xx is acknowledged before its first resend is due.
    mDum.cancelTimer(m2xxTimer);
    m2xxText.clear();
  }
  // Done even when nothing was pending, so that a timer already on its way is recognised as old.
  ++m2xxSeq;
}

bool InviteSession::takeAckOf2xx(const SipMessage& ack) {
  // Succeeds once per 2xx: stopping the resends empties the text, so a repeated ACK fails here.
  if (m2xxText.empty() || cseqOf(ack) != m2xxCSeq) {
    return false;
  }
  stop2xxRetransmissions();
  return true;
}

void InviteSession::sendAck(uint32_t cseq, const Contents* answer) {
  std::unique_ptr<SipMessage> ack = mDialog.makeRequest(ACK);
  // An ACK carries the number of the INVITE that it acknowledges, not the next one in the dialog.
  ack->header(h_CSeq).sequence() = cseq;
  if (answer != nullptr) {
    ack->setContents(answer);
  }
  mAck.store(*ack);
  mAckCSeq = cseq;
  // The peer may repeat its 2xx for 64*T1, so the ACK is kept that long. A newer ACK replaces it,
  // and the new timer number voids the older timer.
  startTimer(DumTimeout::CanDiscardAck, invite::sixtyFourT1Ms(), mAckKeepSeq);
  sendMessage(std::move(ack));
}

void InviteSession::resendAckFor(const SipMessage& response) {
  if (!mAck.empty() && cseqOf(response) == mAckCSeq) {
    DialogUsage::send(mAck.load());
  }
}

void InviteSession::onAckTimeout() {
  // The application asked to end while the ACK was awaited. The ACK never came, so the BYE goes
  // out now. Without such a request the handler is told and the session goes on.
  if (mEndAfterAck) {
    mEndAfterAck = false;
    sendBye();
    reportTerminated(Reason::Timeout, nullptr);
    return;
  }
  handler().onAckNotReceived(getSessionHandle());
}

// --- Ending ---

void InviteSession::sendBye() {
  if (mByeSent) {
    return;
  }
  answerPendingRequests(487);
  stop2xxRetransmissions();
  // Voids a pending refresh or expiry timer.
  ++mSessionSeq;
  std::unique_ptr<SipMessage> bye = mDialog.makeRequest(BYE);
  mBye.store(*bye);
  mByeSent = true;
  // Set before sending, so that a verb called from onReadyToSend already finds the session ended.
  mPhase = Ended;
  sendMessage(std::move(bye));
}

void InviteSession::reportTerminated(int reason, const SipMessage* msg) {
  mPhase = Ended;
  ++mSessionSeq;
  // The handler hears of the end once. If the peer's BYE crosses ours, end() has reported
  // LocalBye; onBye still answers and destroys the session but reports nothing more.
  if (mTerminatedReported) {
    return;
  }
  mTerminatedReported = true;
  handler().onTerminated(getSessionHandle(), static_cast<Reason>(reason), msg);
}

void InviteSession::answerPendingRequests(int code) {
  if (mServerExchange) {
    // The code fits an INVITE only: called with 487, a waiting re-INVITE gets 487 and a waiting
    // UPDATE gets 500.
    respond(*mServerExchange, mServerExchange->method() == INVITE ? code : 500);
    mServerExchange.reset();
  }
  if (mServerNit) {
    respond(*mServerNit, 500);
    mServerNit.reset();
  }
  if (mServerReferNoSub) {
    respond(*mServerReferNoSub, 500);
    mServerReferNoSub.reset();
  }
}

// --- Timers ---

TimerId InviteSession::startTimer(DumTimeout::Type type, uint64_t delayMs, unsigned& seq) {
  // The counter moves first and the timer carries the new value. From 3 it goes to 4, and an older
  // timer with 3 no longer matches when it fires.
  return mDum.addTimer(type, delayMs, getId(), ++seq);
}

void InviteSession::startSessionTimer() {
  // Advanced even if no timer starts below, so the previous one is void in any case.
  ++mSessionSeq;
  if (!mSessionTimer.active() || mPhase == Early || mPhase == Ended) {
    return;
  }
  // Just one timer runs: the side that refreshes sends before the interval ends, and the other
  // side watches for its expiry.
  if (mSessionTimer.weRefresh()) {
    mDum.addTimer(DumTimeout::SessionRefresh, mSessionTimer.refreshDelayMs(), getId(), mSessionSeq);
  } else {
    mDum.addTimer(DumTimeout::SessionExpiration, mSessionTimer.expiryDelayMs(), getId(),
                  mSessionSeq);
  }
}

void InviteSession::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  onTimer(timer);
}

void InviteSession::onTimer(const DumTimeout& timer) {
  // Old timers still arrive, since only the 2xx timer is ever cancelled; this number, compared
  // with the counter of its kind, sorts them out.
  const unsigned seq = timer.seq();
  switch (timer.type()) {
    case DumTimeout::Retransmit200:
      if (seq == m2xxSeq && !m2xxText.empty()) {
        on2xxTimer();
      }
      break;
    case DumTimeout::CanDiscardAck:
      if (seq == mAckKeepSeq) {
        mAck.clear();
      }
      break;
    case DumTimeout::Glare:
      if (seq == mGlareSeq) {
        mGlareWait = false;
        runQueued();
      }
      break;
    case DumTimeout::StaleReInvite:
      if (seq == mStaleReinviteSeq && mClientExchange && mClientExchange.method == INVITE) {
        handler().onStaleReInviteTimeout(getSessionHandle());
      }
      break;
    case DumTimeout::SessionRefresh:
      if (seq == mSessionSeq) {
        onSessionRefreshDue();
      }
      break;
    case DumTimeout::SessionExpiration:
      if (seq == mSessionSeq && isConnected()) {
        handler().onSessionExpired(getSessionHandle());
        // Read again because the handler may have ended the session inside onSessionExpired.
        if (mPhase != Ended) {
          sendBye();
          reportTerminated(Reason::Timeout, nullptr);
        }
      }
      break;
    default:
      break;
  }
}

void InviteSession::on2xxTimer() {
  // With T1 at 500 ms and T2 at 4 s the resends fall at 0.5, 1.5, 3.5 and 7.5 s, then every 4 s up
  // to 31.5 s. The last interval is cut to 500 ms, and at 32 s the wait ends without another
  // resend.
  m2xxElapsedMs += m2xxInterval;
  const uint64_t ackWaitMs = invite::sixtyFourT1Ms();
  if (m2xxElapsedMs >= ackWaitMs) {
    stop2xxRetransmissions();
    onAckTimeout();
    return;
  }
  DialogUsage::send(SipMessage::make(m2xxText));
  // Doubling up to T2, and the last interval ends at 64*T1 exactly.
  const uint64_t next = std::min<uint64_t>(2 * uint64_t(m2xxInterval), TransactionTimer::T2.load());
  m2xxInterval = static_cast<uint32_t>(std::min(next, ackWaitMs - m2xxElapsedMs));
  m2xxTimer = startTimer(DumTimeout::Retransmit200, m2xxInterval, m2xxSeq);
}

void InviteSession::onSessionRefreshDue() {
  // Remembered as a flag: if an exchange is open now, the refresh goes out when it ends.
  mRefreshDue = true;
  runQueued();
}

void InviteSession::sendRefresh() {
  mRefreshDue = false;
  // Marks the exchange as one that the application did not start, so a refusal or an unchanged
  // answer is not reported.
  mRefreshExchange = true;
  // An UPDATE without an offer leaves both descriptions alone. It also serves when there is no
  // local description that a re-INVITE could offer.
  if (mPeerAllowsUpdate || !mLocalSdp) {
    mCarrier = Update;
    sendExchangeRequest(UPDATE, nullptr);
    return;
  }
  // RFC 4028 section 7.4: a re-INVITE refresh offers the description in use.
  mProposedLocal = invite::keepBody(*mLocalSdp);
  mNegotiation = LocalOffer;
  mCarrier = Reinvite;
  sendExchangeRequest(INVITE, mProposedLocal.get());
}

}  // namespace resip
