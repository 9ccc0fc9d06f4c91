/*
 * Runs the callee's side of a call from the first INVITE to the ACK of its 2xx. The application's
 * offer or answer is parked in mProposedLocal and leaves with a provisional or the 2xx;
 * mNegotiation tells which side's description is due and mCarrier which message the exchange
 * belongs to. One reliable provisional at a time is outstanding, its text kept in mReliableText,
 * and a further provisional waits for its PRACK, as does an accept if it carried a description.
 * Each final answer of the session goes through finalAnswerSent, which gives up mInvite, so
 * responses have to be built before that call.
 */
#include "dum/ServerInviteSession.hxx"

#include <algorithm>
#include <sstream>
#include <string>

#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/InviteSessionHelpers.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/WarningCategory.hxx"

namespace resip {

namespace {

using Reason = InviteSessionHandler::TerminatedReason;

// Either header counts: a caller that requires the extension necessarily supports it.
bool supports100rel(const SipMessage& invite) {
  return invite::hasToken(invite, h_Supporteds, "100rel") ||
         invite::hasToken(invite, h_Requires, "100rel");
}

void refuseOutsideDialog(DialogUsageManager& dum, const SipMessage& invite,
                         std::unique_ptr<SipMessage> response) {
  // The status code is logged first because the send gives the response away.
  InfoLog(<< "Refusing " << invite.brief() << " with "
          << response->header(h_StatusLine).statusCode());
  dum.sendToStack(std::move(response));
}

}  // namespace

// --- Making ---

void ServerInviteSession::dispatchNewInvite(DialogUsageManager& dum, DialogSet& dialogSet,
                                            const SipMessage& invite) {
  // All refusals come before a dialog is made, so a refused INVITE leaves no dialog or session to
  // tear down. They carry the dialog set's local tag.
  const Data& localTag = dialogSet.getId().getLocalTag();
  if (dum.getInviteSessionHandler() == nullptr) {
    refuseOutsideDialog(dum, invite, dum.makeResponse(invite, 405, localTag));
    return;
  }
  // RFC 3262 section 3: a server that insists on reliable provisionals
  // refuses a caller that cannot take them.
  if (dum.getMasterProfile()->getUasReliableProvisionalMode() == MasterProfile::Required &&
      !supports100rel(invite)) {
    std::unique_ptr<SipMessage> response = dum.makeResponse(invite, 421, localTag);
    invite::addToken(*response, h_Requires, "100rel");
    refuseOutsideDialog(dum, invite, std::move(response));
    return;
  }
  const InviteSessionTimer timer(*dialogSet.getUserProfile(), *dum.getMasterProfile());
  // Zero means the requested session interval is acceptable; any other value is the minimum to
  // report in Min-SE.
  if (const uint32_t minSe = timer.minSeFor422(invite)) {
    std::unique_ptr<SipMessage> response = dum.makeResponse(invite, 422, localTag);
    response->header(h_MinSE).value() = minSe;
    refuseOutsideDialog(dum, invite, std::move(response));
    return;
  }
  // The dialog set owns the dialog and the dialog owns the session; setInviteSession stores only a
  // pointer. start comes last because it calls the application, which may already act on the
  // session through its handle.
  Dialog& dialog = dialogSet.adoptDialog(Dialog::makeFromPeerRequest(dum, dialogSet, invite));
  ServerInviteSession& session = dialog.adoptUsage(
      UsagePtr<ServerInviteSession>(new ServerInviteSession(dum, dialog, invite)));
  dialog.setInviteSession(&session);
  session.start(invite);
}

// The transaction id is kept apart from mInvite because the destructor still needs it after a
// final answer has given the request up.
ServerInviteSession::ServerInviteSession(DialogUsageManager& dum, Dialog& dialog,
                                         const SipMessage& invite)
    : InviteSession(dum, dialog),
      mInvite(dum.keepRequest(invite)),
      mInviteTransactionId(invite.getTransactionId()),
      mPeerSupports100rel(supports100rel(invite)),
      // RFC 3262 section 3: the first RSeq is random, below 2**31.
      mRseq(static_cast<uint32_t>(Random::getRandom() % 0x7fffffff) + 1) {
  mPeerAllowsUpdate = invite::allowsMethod(invite, UPDATE);
  mDum.registerServerInvite(mInviteTransactionId, mDialogSet.getId());
}

ServerInviteSession::~ServerInviteSession() {
  // Covers a session that ends without a final answer. After one, finalAnswerSent has already
  // removed the id, so unregistering has to tolerate an id that is no longer there.
  mDum.unregisterServerInvite(mInviteTransactionId);
}

void ServerInviteSession::start(const SipMessage& invite) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const Contents* offer = invite::sessionBody(invite);
  handler().onNewSession(getHandle(), offer != nullptr ? Offer : None, invite);
  // The application may have rejected the call inside onNewSession, in which case the offer must
  // not be processed any more.
  if (isDestroyed() || mPhase != Early) {
    return;
  }
  if (offer != nullptr) {
    receiveOffer(invite, *offer, InitialInvite);
    return;
  }
  // An INVITE without a body leaves the offer to this side. Both fields are set before the
  // callback, so that provideOffer called from within it takes the early branch.
  mNegotiation = OfferRequired;
  mCarrier = InitialInvite;
  handler().onOfferRequired(getSessionHandle(), invite);
}

// --- Offer and answer before the final answer ---

void ServerInviteSession::provideOffer(const Contents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Nothing is sent here; the offer waits for provisional or accept. In other states the base
  // class handles it as an exchange of its own.
  if (mPhase == Early && mCarrier == InitialInvite && mNegotiation == OfferRequired) {
    setProposedLocal(offer);  // goes in a reliable provisional or the 2xx
    return;
  }
  InviteSession::provideOffer(offer);
}

void ServerInviteSession::provideAnswer(const Contents& answer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mPhase == Early && mCarrier == InitialInvite && mNegotiation == RemoteOffer) {
    setProposedLocal(answer);  // goes in a provisional with early media or the 2xx
    return;
  }
  InviteSession::provideAnswer(answer);
}

// Returns what the next response to the INVITE may carry, or null. An answer may go out unreliably
// too, but then the state stays RemoteOffer and the 2xx carries it again. Once a reliable
// provisional has taken an offer, mCarrier is no longer InitialInvite, so the 2xx goes without a
// body.
const Contents* ServerInviteSession::descriptionToSend(bool reliable) {
  if (mCarrier != InitialInvite || !mProposedLocal) {
    return nullptr;
  }
  if (mNegotiation == RemoteOffer) {
    return mProposedLocal.get();  // our answer; reliably it completes the exchange
  }
  // Our offer goes only reliably before the 2xx (RFC 3262 section 5).
  return mNegotiation == OfferRequired && reliable ? mProposedLocal.get() : nullptr;
}

// With SupportedEssential and a peer that knows 100rel, a bare 180 goes plainly and a 183 with
// early media goes reliably. Required needs no look at the peer, since dispatchNewInvite has
// already refused callers without 100rel.
bool ServerInviteSession::sendsReliably(bool withBody) const {
  switch (mDum.getMasterProfile()->getUasReliableProvisionalMode()) {
    case MasterProfile::Never:
      return false;
    case MasterProfile::SupportedEssential:
      return mPeerSupports100rel && withBody;
    case MasterProfile::Supported:
      return mPeerSupports100rel;
    case MasterProfile::Required:
      return true;
  }
  return false;
}

// --- Provisional answers ---

void ServerInviteSession::provisional(int statusCode, bool earlyFlag) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Accepts 101 to 199 only; 100 is refused here too.
  if (mPhase != Early || statusCode <= 100 || statusCode > 199) {
    WarningLog(<< "provisional " << statusCode << " refused: no INVITE to answer so");
    return;
  }
  const bool withBody = earlyFlag && mProposedLocal != nullptr && mCarrier == InitialInvite;
  const bool reliable = sendsReliably(withBody);
  // There is a single slot, so a later provisional replaces one still queued: with 180 and then
  // 183 waiting, only 183 goes out after the PRACK.
  if (reliable && !mReliableText.empty()) {
    // RFC 3262 section 3: one unacknowledged reliable provisional at a time.
    mQueuedProvisional = statusCode;
    mQueuedEarly = earlyFlag;
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mInvite, statusCode);
  // RFC 3261 section 12.1.1: a response that makes an early dialog has a
  // Contact.
  if (!mDialog.getLocalContact().uri().host().empty()) {
    response->header(h_Contacts).push_back(mDialog.getLocalContact());
  }
  addCapabilities(*response);
  // An offer that would go unreliably is held back here, so the provisional is sent without a body
  // and the offer stays parked.
  const Contents* body = earlyFlag ? descriptionToSend(reliable) : nullptr;
  if (body != nullptr) {
    response->setContents(body);
  }
  if (!reliable) {
    sendMessage(std::move(response));
    return;
  }
  // The body is attached before the state moves on, because body points to the description held in
  // mProposedLocal. An unreliable provisional has returned by now and changes no negotiation
  // state.
  if (body != nullptr && mNegotiation == RemoteOffer) {
    completeRemoteOffer();
  } else if (body != nullptr) {
    mNegotiation = LocalOffer;  // the PRACK brings the answer
    mCarrier = Provisional;
  }
  sendReliable(std::move(response), body != nullptr);
}

void ServerInviteSession::sendReliable(std::unique_ptr<SipMessage> response, bool withBody) {
  invite::addToken(*response, h_Requires, "100rel");
  response->header(h_RSeq).value() = ++mRseq;
  // The application sees the message before it is encoded, so its changes are also in the text
  // that is retransmitted.
  handler().onReadyToSend(getSessionHandle(), *response);
  mReliableText.clear();
  response->encode(mReliableText);
  mReliableWithBody = withBody;
  mReliableInterval = TransactionTimer::T1;
  mReliableElapsedMs = 0;
  startTimer(DumTimeout::Retransmit1xxRel, mReliableInterval, mReliableSeq);
  DialogUsage::send(std::move(response));
}

// Raising mReliableSeq makes a timer already running stale, since onTimer compares the number it
// was started with. Calling this with nothing outstanding does no harm.
void ServerInviteSession::stopReliable() {
  mReliableText.clear();
  mReliableWithBody = false;
  ++mReliableSeq;
}

// RFC 3262 section 7.2: RAck is the RSeq, the CSeq number and the method
// of the provisional it acknowledges.
bool ServerInviteSession::acknowledgesReliable(const SipMessage& prack) const {
  if (mReliableText.empty() || !mInvite || !prack.exists(h_RAck)) {
    return false;
  }
  // With mRseq 777 and an INVITE of CSeq 1, 777 1 INVITE matches and 776 1 INVITE does not. Only
  // one provisional is outstanding, so mRseq is always its number. Missing or non-numeric fields
  // set the stream's fail state and count as no match.
  std::istringstream fields(prack.header(h_RAck).value().toString());
  uint32_t rseq = 0;
  uint32_t cseq = 0;
  std::string method;
  fields >> rseq >> cseq >> method;
  return !fields.fail() && rseq == mRseq && cseq == mInvite->header(h_CSeq).sequence() &&
         method == "INVITE";
}

void ServerInviteSession::onPrack(const SipMessage& prack) {
  if (!acknowledgesReliable(prack)) {
    respond(prack, 481);
    return;
  }
  // Retransmission stops before any callback, so an application that sends another provisional
  // from within one finds the slot free.
  stopReliable();
  const Contents* body = invite::sessionBody(prack);
  if (body != nullptr && mNegotiation == LocalOffer && mCarrier == Provisional) {
    respond(prack, 200);
    completeLocalOffer(prack, *body);
    handler().onPrack(getHandle(), prack);
    notifyAnswer(prack, *body);
  } else if (body != nullptr && mNegotiation == Stable) {
    // An offer in the PRACK (RFC 6337 section 3.1): its 200 brings our
    // answer.
    handler().onPrack(getHandle(), prack);
    receiveOfferInRequest(prack, *body, Prack);
  } else {
    respond(prack, 200);
    handler().onPrack(getHandle(), prack);
    // Our offer went out in the provisional but this PRACK has no answer. The offer is dropped and
    // the state returns to Stable, so a later exchange is not blocked by it.
    if (mNegotiation == LocalOffer && mCarrier == Provisional) {
      mProposedLocal.reset();
      mNegotiation = Stable;
      mCarrier = NoCarrier;
      handler().onIllegalNegotiation(getSessionHandle(), prack);
    }
  }
  if (!isDestroyed() && mPhase == Early) {
    afterPrack();
  }
}

// Resumes what waited for the PRACK, provisional first. Say a 183 with a description is
// outstanding, 180 is queued and accept(200) is parked: the PRACK releases the 180, and if that
// goes reliably too, mReliableText is filled again and the 200 waits for the next PRACK.
void ServerInviteSession::afterPrack() {
  if (mQueuedProvisional != 0) {
    const int code = mQueuedProvisional;
    mQueuedProvisional = 0;
    provisional(code, mQueuedEarly);
  }
  if (mPendingAccept != 0 && mReliableText.empty()) {
    const int code = mPendingAccept;
    // Cleared before the call because accept may park the code again.
    mPendingAccept = 0;
    accept(code);
    return;
  }
  runQueued();
}

// --- Final answers ---

void ServerInviteSession::accept(int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mPhase != Early || statusCode / 100 != 2) {
    WarningLog(<< "accept " << statusCode << " refused: no INVITE to answer so");
    return;
  }
  // A 2xx to an INVITE whose exchange is still open has to carry our description, so accept is
  // turned down until provideAnswer or provideOffer has supplied it.
  if (mCarrier == InitialInvite && !mProposedLocal &&
      (mNegotiation == RemoteOffer || mNegotiation == OfferRequired)) {
    WarningLog(<< "accept refused: give the " << (mNegotiation == RemoteOffer ? "answer" : "offer")
               << " first");
    return;
  }
  // RFC 3262 section 3: no 2xx before the PRACK of a provisional with a
  // session description; nor during an early UPDATE exchange.
  if ((mReliableWithBody && !mReliableText.empty()) || mCarrier == Update || mCarrier == Prack) {
    mPendingAccept = statusCode;
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mInvite, statusCode);
  addCapabilities(*response);
  // Reads the INVITE, so it has to come before finalAnswerSent gives that up.
  mSessionTimer.answerRequest(*mInvite, *response);
  if (const Contents* body = descriptionToSend(true)) {
    response->setContents(body);
    if (mNegotiation == RemoteOffer) {
      completeRemoteOffer();
    } else {
      mNegotiation = LocalOffer;  // the ACK brings the answer
      mCarrier = FinalAnswer;
    }
  }
  mPhase = Accepted;
  stopReliable();
  finalAnswerSent();
  send2xx(std::move(response));
  startSessionTimer();
}

void ServerInviteSession::redirect(const std::vector<NameAddr>& contacts, int statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Takes 3xx codes only. The contacts keep the caller's order in the response.
  if (mPhase != Early || statusCode / 100 != 3) {
    WarningLog(<< "redirect " << statusCode << " refused: no INVITE to answer so");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mInvite, statusCode);
  for (const NameAddr& contact : contacts) {
    response->header(h_Contacts).push_back(contact);
  }
  refuse(std::move(response));
}

void ServerInviteSession::reject(int statusCode, WarningCategory* warning) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Once the INVITE is answered, a reject concerns some other request and is left to the base
  // class.
  if (mPhase != Early) {
    InviteSession::reject(statusCode, warning);
    return;
  }
  if (statusCode < 300) {
    WarningLog(<< "reject " << statusCode << " refused: not a failure");
    return;
  }
  std::unique_ptr<SipMessage> response = makeResponse(*mInvite, statusCode);
  if (warning != nullptr) {
    response->header(h_Warnings).push_back(*warning);
  }
  refuse(std::move(response));
}

void ServerInviteSession::refuse(std::unique_ptr<SipMessage> response) {
  stopReliable();
  finalAnswerSent();
  // Sending gives the response away, so a copy is kept for the report to the application. destroy
  // comes last because the steps before it still use the session.
  const SipMessage sent(*response);
  sendMessage(std::move(response));
  reportTerminated(Reason::Rejected, &sent);
  destroy();
}

// Drops everything tied to the unanswered INVITE, including a queued provisional or parked accept
// that must not follow a final answer.
void ServerInviteSession::finalAnswerSent() {
  mDum.unregisterServerInvite(mInviteTransactionId);
  mQueuedProvisional = 0;
  mPendingAccept = 0;
  mDum.bury(std::move(mInvite));
}

void ServerInviteSession::endEarly() {
  // An INVITE never left unanswered (RFC 3261 section 15: a callee ends an
  // unanswered call with a final refusal).
  reject(480);
}

void ServerInviteSession::onCancel(const SipMessage& cancel) {
  // A CANCEL that arrives after the final answer changes nothing; the call then has to be ended
  // with a BYE.
  if (mPhase != Early || !mInvite) {
    return;
  }
  stopReliable();
  std::unique_ptr<SipMessage> response = makeResponse(*mInvite, 487);
  finalAnswerSent();
  sendMessage(std::move(response));
  reportTerminated(Reason::RemoteCancel, &cancel);
  destroy();
}

void ServerInviteSession::answerPendingRequests(int code) {
  InviteSession::answerPendingRequests(code);
  // Only answers the INVITE; reporting the end and destroying the session are not done here.
  if (mPhase == Early && mInvite) {
    // RFC 3261 section 15.1.2: a BYE ends the unanswered INVITE with 487.
    stopReliable();
    std::unique_ptr<SipMessage> response = makeResponse(*mInvite, code);
    finalAnswerSent();
    sendMessage(std::move(response));
  }
}

// --- The ACK of our 2xx ---

void ServerInviteSession::onAck(const SipMessage& ack) {
  if (mPhase != Accepted) {
    InviteSession::onAck(ack);
    return;
  }
  if (!takeAckOf2xx(ack)) {
    return;
  }
  // The phase changes before the callbacks, so the application acts on a confirmed call from
  // within them. After each one the session is checked again, because the application may have
  // ended or destroyed it.
  mPhase = Confirmed;
  if (takeAnswerFromAck(ack) == AckAnswer::Missing || isDestroyed() || mPhase == Ended) {
    return;
  }
  // The call is up: onConnectedConfirmed also when the ACK brought the
  // answer, so that the application never misses it.
  handler().onConnected(getSessionHandle(), ack);
  if (isDestroyed() || mPhase == Ended) {
    return;
  }
  handler().onConnectedConfirmed(getSessionHandle(), ack);
  if (isDestroyed() || mPhase == Ended) {
    return;
  }
  // A callee may not send BYE before the ACK of its 2xx (RFC 3261 section 15), so an end asked for
  // earlier is carried out now. The flag is cleared first so that it acts once.
  if (mEndAfterAck) {
    mEndAfterAck = false;
    end();
    return;
  }
  runQueued();
}

void ServerInviteSession::onAckTimeout() {
  // The wait for the ACK is over, so the base class finds the phase Confirmed, and a late ACK goes
  // to its onAck.
  if (mPhase == Accepted) {
    mPhase = Confirmed;
  }
  InviteSession::onAckTimeout();
}

bool ServerInviteSession::canStartExchange() const {
  // No new exchange starts while a provisional still lacks its PRACK.
  return mReliableText.empty() && InviteSession::canStartExchange();
}

// --- Timers ---

void ServerInviteSession::onTimer(const DumTimeout& timer) {
  if (timer.type() != DumTimeout::Retransmit1xxRel) {
    InviteSession::onTimer(timer);
    return;
  }
  // Drops timers that outlived their provisional: stopReliable has raised the number, emptied the
  // text, or the INVITE has its final answer.
  if (timer.seq() != mReliableSeq || mReliableText.empty() || mPhase != Early) {
    return;
  }
  // The interval just waited is added before it doubles: with T1 at 500 ms the waits are 500, 1000
  // and 2000, and the elapsed time reads 500, 1500 and 3500.
  mReliableElapsedMs += mReliableInterval;
  if (mReliableElapsedMs >= invite::sixtyFourT1Ms()) {
    // RFC 3262 section 3: no PRACK in 64*T1 ends the INVITE with a 5xx.
    InfoLog(<< "No PRACK for the reliable provisional; refusing the INVITE");
    reject(500);
    return;
  }
  // Rebuilt from the stored text, so each copy repeats the same RSeq and one PRACK acknowledges
  // them all.
  DialogUsage::send(SipMessage::make(mReliableText));
  mReliableInterval *= 2;
  startTimer(DumTimeout::Retransmit1xxRel, mReliableInterval, mReliableSeq);
}

}  // namespace resip
