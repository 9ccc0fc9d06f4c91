#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "dum/DialogUsage.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/InviteSessionTimer.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Data.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/TimerQueue.hxx"

namespace resip {

class Contents;
class InviteSessionHandler;
class NameAddr;
class WarningCategory;

// One call: the invite usage of a dialog (RFC 3261, with the offer/answer
// rules of RFC 3264 and RFC 6337). This base holds what both directions
// share once the dialog exists: offers and answers by re-INVITE and UPDATE
// (RFC 3311) in both directions, glare (491, retried once after the RFC 3261
// section 14.1 time), the 2xx retransmissions and the ACK of 2xx, BYE, the
// session timer (RFC 4028), INFO and MESSAGE, REFER (RFC 3515, RFC 4488) and
// the NOTIFYs of a REFER that arrive before its answer. ClientInviteSession
// and ServerInviteSession add the early dialog of each side.
//
// The application drives it through the verbs below and hears of it through
// the InviteSessionHandler. Everything runs on the dialog usage manager's
// thread; only the manager deletes a session.
class InviteSession : public DialogUsage {
 public:
  // What an INVITE carried: nothing, an offer, or an answer.
  enum OfferAnswerType { None, Offer, Answer };

  InviteSessionHandle getSessionHandle() { return InviteSessionHandle(mHam, getId()); }

  // --- Offer/answer ---
  // An offer to send: a re-INVITE (an UPDATE while the dialog is early), or
  // the answer to the peer's request for one (onOfferRequired). An offer
  // that cannot go out yet waits until the exchange under way ends.
  virtual void provideOffer(const Contents& offer);
  // The answer to the offer the handler was given (onOffer).
  virtual void provideAnswer(const Contents& answer);
  // Asks the peer for an offer (a re-INVITE without one).
  void requestOffer();
  // Refuses the offer or the request for one that waits for an answer, with
  // statusCode (and a Warning when given); the session goes on unchanged.
  virtual void reject(int statusCode, WarningCategory* warning = nullptr);
  // Ends the session the way its state allows: BYE once confirmed (after
  // the ACK of our 2xx), CANCEL or a final refusal while early.
  void end() override;

  // --- Requests in the dialog ---
  // REFER (RFC 3515) to referTo; referSub false asks for no subscription
  // (RFC 4488). With sessionToReplace, the Refer-To carries a Replaces that
  // names that session's dialog (RFC 3891).
  void refer(const NameAddr& referTo, bool referSub = true);
  void refer(const NameAddr& referTo, InviteSessionHandle sessionToReplace, bool referSub = true);
  // Answers a REFER without subscription (onReferNoSub).
  void acceptReferNoSub(int statusCode = 202);
  void rejectReferNoSub(int responseCode);
  // INFO and in-dialog MESSAGE; one at a time, later ones wait their turn.
  void info(const Contents& contents);
  void message(const Contents& contents);
  // Answers the INFO or MESSAGE the handler was given (onInfo, onMessage).
  void acceptNIT(int statusCode = 200, const Contents* contents = nullptr);
  void rejectNIT(int statusCode = 488);
  // The INFO or MESSAGE last sent (for the success and failure calls);
  // null when none is under way.
  std::shared_ptr<SipMessage> getLastSentNITRequest() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mNitRequest;
  }

  // --- State ---
  // A 2xx was sent or received and the session has not ended.
  bool isConnected() const;
  // The dialog is early (no 2xx yet).
  bool isEarly() const;
  // Our 2xx to the INVITE went out (server) or came in (client).
  bool isAccepted() const;
  bool isTerminated() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mPhase == Ended;
  }
  // The session descriptions in use (the last completed exchange).
  bool hasLocalOfferAnswer() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mLocalSdp != nullptr;
  }
  const Contents& getLocalOfferAnswer() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return *mLocalSdp;
  }
  bool hasRemoteOfferAnswer() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mRemoteSdp != nullptr;
  }
  const Contents& getRemoteOfferAnswer() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return *mRemoteSdp;
  }

  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  // Where the dialog stands.
  enum Phase {
    Early,     // no final answer yet
    Accepted,  // (server) our 2xx went out, its ACK is awaited
    Confirmed,
    Ended  // ended; the usage waits for the answer to its BYE
  };
  // Where the offer/answer exchange stands.
  enum Negotiation {
    Stable,          // none under way
    LocalOffer,      // our offer is out; its answer is awaited
    RemoteOffer,     // the peer's offer awaits our answer
    OfferRequested,  // we asked the peer for an offer
    OfferRequired    // the peer asked us for an offer
  };
  // What carries the exchange under way.
  enum Carrier {
    NoCarrier,
    InitialInvite,  // the dialog's INVITE (its offer, or its lack of one)
    Reinvite,
    Update,
    Prack,
    Provisional,  // a reliable 1xx to the INVITE
    FinalAnswer   // a 2xx to an INVITE; what answers it rides in the ACK
  };

  InviteSession(DialogUsageManager& dum, Dialog& dialog);
  ~InviteSession() override;

  InviteSessionHandler& handler() VLTO_RUN_ON(ownerThread());
  // Sends a request of the session or a response, after onReadyToSend.
  void sendMessage(std::unique_ptr<SipMessage> msg) VLTO_RUN_ON(ownerThread());
  // Our answer to a peer's request in the dialog.
  std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code)
      VLTO_RUN_ON(ownerThread());
  void respond(const SipMessage& request, int code) VLTO_RUN_ON(ownerThread());
  // A 500 with Retry-After: the peer may ask again shortly (RFC 3261
  // section 14.2, RFC 3311 section 5.2).
  void respondRetryLater(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  // Allow and Supported as the profile advertises them (our INVITEs, 2xx
  // and 1xx to INVITE, UPDATEs).
  void addCapabilities(SipMessage& msg) VLTO_RUN_ON(ownerThread());

  // --- Offer/answer bookkeeping ---
  void setProposedLocal(const Contents& body) VLTO_RUN_ON(ownerThread());
  void setProposedRemote(const Contents& body) VLTO_RUN_ON(ownerThread());
  // Our offer (already in mProposedLocal) was answered: both are in use.
  void completeLocalOffer(const SipMessage& msg, const Contents& answer) VLTO_RUN_ON(ownerThread());
  // Our answer (in mProposedLocal) to the peer's offer went out.
  void completeRemoteOffer() VLTO_RUN_ON(ownerThread());
  // The peer's offer in msg: remembered, then told to the handler.
  void receiveOffer(const SipMessage& msg, const Contents& offer, Carrier carrier)
      VLTO_RUN_ON(ownerThread());
  // The same for an offer in a request, which waits for our answer.
  void receiveOfferInRequest(const SipMessage& request, const Contents& offer, Carrier carrier)
      VLTO_RUN_ON(ownerThread());
  void notifyOffer(const SipMessage& msg, const Contents& offer) VLTO_RUN_ON(ownerThread());
  void notifyAnswer(const SipMessage& msg, const Contents& answer) VLTO_RUN_ON(ownerThread());
  void notifyEarlyMedia(const SipMessage& msg, const Contents& body) VLTO_RUN_ON(ownerThread());
  void notifyRemoteChanged(const SipMessage& msg, const Contents& body) VLTO_RUN_ON(ownerThread());
  // Our offer was refused (msg may be null): the session keeps what it had.
  void offerRefused(const SipMessage* msg) VLTO_RUN_ON(ownerThread());
  virtual bool canStartExchange() const VLTO_RUN_ON(ownerThread());
  // An offer of ours is out or waits to go out (not merely for the glare
  // time, which lets the peer's go first): a peer's offer meets 491.
  bool ownOfferPending() const VLTO_RUN_ON(ownerThread());
  // Starts the exchange for an offer (re-INVITE, or UPDATE while early).
  void startOffer(std::unique_ptr<Contents> offer) VLTO_RUN_ON(ownerThread());
  // After every exchange: what waited for it (a queued offer, a refresh).
  void runQueued() VLTO_RUN_ON(ownerThread());

  // The early dialog's way to end (CANCEL, or a final refusal).
  virtual void endEarly() VLTO_RUN_ON(ownerThread());

  // --- Confirmed dialog: the peer's requests ---
  virtual void onReinvite(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  void onUpdate(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  virtual void onAck(const SipMessage& ack) VLTO_RUN_ON(ownerThread());
  virtual void onBye(const SipMessage& bye) VLTO_RUN_ON(ownerThread());
  virtual void onPrack(const SipMessage& prack) VLTO_RUN_ON(ownerThread());
  virtual void onCancel(const SipMessage& cancel) VLTO_RUN_ON(ownerThread());
  void onNit(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  void onRefer(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  void onNotifyBeforeReferAnswer(const SipMessage& notify) VLTO_RUN_ON(ownerThread());
  // Session timer and target refresh of a peer's re-INVITE or UPDATE; false
  // when it was refused (422).
  bool acceptRefreshingRequest(const SipMessage& request) VLTO_RUN_ON(ownerThread());

  // --- Confirmed dialog: answers to our requests ---
  virtual void onInviteResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  virtual void onPrackResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onReinviteResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onUpdateResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onNitResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onReferResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onByeResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // 401/407: the stored request goes again with credentials (its new CSeq
  // in mLastRetryCSeq); false when it cannot.
  bool retryWithCredentials(const SipMessage& response, StoredRequest& stored)
      VLTO_RUN_ON(ownerThread());
  // 491 (glare) and 422 (session interval too small) to our re-INVITE or
  // UPDATE; true when the request will go again.
  bool retryExchange(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // A 2xx to our re-INVITE or UPDATE.
  void exchangeAnswered(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void answerToOwnOffer(const SipMessage& response, const Contents& answer)
      VLTO_RUN_ON(ownerThread());
  void exchangeFailed(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // 408 or 481 to a request in the dialog: the dialog is gone (RFC 3261
  // section 12.2.1.2).
  void dialogFailed(const SipMessage& response) VLTO_RUN_ON(ownerThread());

  // --- INVITE transactions ---
  // Our 2xx to the peer's INVITE, sent again until its ACK (RFC 3261
  // section 13.3.1.4).
  void send2xx(std::unique_ptr<SipMessage> response) VLTO_RUN_ON(ownerThread());
  void stop2xxRetransmissions() VLTO_RUN_ON(ownerThread());
  // Our 2xx's timer: sends it again, or ends the wait for its ACK at 64*T1.
  void on2xxTimer() VLTO_RUN_ON(ownerThread());
  // Whether ack acknowledges our 2xx still retransmitted; stops it then.
  bool takeAckOf2xx(const SipMessage& ack) VLTO_RUN_ON(ownerThread());
  // What the ACK of a 2xx that carried our offer brought: no answer was
  // due, the answer (now in use and told), or none (an illegal negotiation,
  // told; the session keeps what it had).
  enum class AckAnswer { NotDue, Taken, Missing };
  AckAnswer takeAnswerFromAck(const SipMessage& ack) VLTO_RUN_ON(ownerThread());
  // The ACK of the 2xx to our INVITE with cseq, kept for its
  // retransmissions.
  void sendAck(uint32_t cseq, const Contents* answer) VLTO_RUN_ON(ownerThread());
  void resendAckFor(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  virtual void onAckTimeout() VLTO_RUN_ON(ownerThread());

  // --- Ending ---
  void sendBye() VLTO_RUN_ON(ownerThread());
  // Tells the handler once, then the usage goes when nothing is left.
  void reportTerminated(int reason, const SipMessage* msg) VLTO_RUN_ON(ownerThread());
  // Answers what the peer still waits for when the session ends.
  virtual void answerPendingRequests(int code) VLTO_RUN_ON(ownerThread());

  // --- Timers ---
  TimerId startTimer(DumTimeout::Type type, uint64_t delayMs, unsigned& seq)
      VLTO_RUN_ON(ownerThread());
  void startSessionTimer() VLTO_RUN_ON(ownerThread());
  virtual void onTimer(const DumTimeout& timer) VLTO_RUN_ON(ownerThread());
  void onSessionRefreshDue() VLTO_RUN_ON(ownerThread());

  Phase mPhase VLTO_GUARDED_BY(ownerThread()) = Early;
  Negotiation mNegotiation VLTO_GUARDED_BY(ownerThread()) = Stable;
  Carrier mCarrier VLTO_GUARDED_BY(ownerThread()) = NoCarrier;
  // In use, and proposed in the exchange under way (text copies).
  std::unique_ptr<Contents> mLocalSdp VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<Contents> mRemoteSdp VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<Contents> mProposedLocal VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<Contents> mProposedRemote VLTO_GUARDED_BY(ownerThread());
  // This side generated the Call-ID (it sent the dialog's INVITE): glare
  // waits the longer time.
  bool mCallIdOwner VLTO_GUARDED_BY(ownerThread()) = false;
  // The peer accepts UPDATE (its Allow); refreshes then use it.
  bool mPeerAllowsUpdate VLTO_GUARDED_BY(ownerThread()) = false;
  // The CSeq of the INVITE whose 2xx waits for our answer to ACK it.
  uint32_t mAckDueCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  uint32_t mLastRetryCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  InviteSessionTimer mSessionTimer VLTO_GUARDED_BY(ownerThread());
  // end() while our 2xx waits for its ACK: BYE after it.
  bool mEndAfterAck VLTO_GUARDED_BY(ownerThread()) = false;
  bool mTerminatedReported VLTO_GUARDED_BY(ownerThread()) = false;

 private:
  // A request of ours that waits for its final answer.
  struct PendingClientRequest {
    uint32_t cseq = 0;
    MethodTypes method = UNKNOWN;
    StoredRequest stored;
    explicit operator bool() const { return cseq != 0; }
  };
  struct QueuedNit {
    MethodTypes method;
    std::unique_ptr<Contents> body;
  };

  void dispatchRequest(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  void dispatchResponse(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void sendExchangeRequest(MethodTypes method, const Contents* offer) VLTO_RUN_ON(ownerThread());
  void answerWithOffer(const Contents& offer) VLTO_RUN_ON(ownerThread());
  void answerExchange(const Contents& answer) VLTO_RUN_ON(ownerThread());
  void sendRefresh() VLTO_RUN_ON(ownerThread());
  void sendNextNit() VLTO_RUN_ON(ownerThread());
  void sendRefer(const NameAddr& referTo, bool referSub) VLTO_RUN_ON(ownerThread());
  void answerOptions(const SipMessage& request) VLTO_RUN_ON(ownerThread());

  // Our re-INVITE or UPDATE under way.
  PendingClientRequest mClientExchange VLTO_GUARDED_BY(ownerThread());
  // The exchange carries no offer of the application: a session refresh.
  bool mRefreshExchange VLTO_GUARDED_BY(ownerThread()) = false;
  // The peer's re-INVITE, UPDATE or PRACK that waits for our answer.
  std::unique_ptr<SipMessage> mServerExchange VLTO_GUARDED_BY(ownerThread());
  // Our 2xx to an INVITE until its ACK (its text, CSeq, next interval and
  // the time waited for the ACK so far).
  Data m2xxText VLTO_GUARDED_BY(ownerThread());
  uint32_t m2xxCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  uint32_t m2xxInterval VLTO_GUARDED_BY(ownerThread()) = 0;
  uint64_t m2xxElapsedMs VLTO_GUARDED_BY(ownerThread()) = 0;
  TimerId m2xxTimer VLTO_GUARDED_BY(ownerThread());
  // Our ACK of a 2xx, for the retransmissions of that 2xx.
  StoredRequest mAck VLTO_GUARDED_BY(ownerThread());
  uint32_t mAckCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  // An offer (or a request for one) that waits until it can go out; after
  // a 491 it waits for the glare time.
  std::unique_ptr<Contents> mQueuedOffer VLTO_GUARDED_BY(ownerThread());
  bool mQueuedOfferRequest VLTO_GUARDED_BY(ownerThread()) = false;
  bool mGlareWait VLTO_GUARDED_BY(ownerThread()) = false;
  bool mGlareRetried VLTO_GUARDED_BY(ownerThread()) = false;
  bool mRefreshDue VLTO_GUARDED_BY(ownerThread()) = false;
  bool mByeSent VLTO_GUARDED_BY(ownerThread()) = false;
  // INFO and MESSAGE.
  std::deque<QueuedNit> mNitQueue VLTO_GUARDED_BY(ownerThread());
  std::shared_ptr<SipMessage> mNitRequest VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<SipMessage> mServerNit VLTO_GUARDED_BY(ownerThread());
  // Our BYE, for its challenge.
  StoredRequest mBye VLTO_GUARDED_BY(ownerThread());
  // REFER.
  StoredRequest mRefer VLTO_GUARDED_BY(ownerThread());
  uint32_t mReferCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mReferSubscribed VLTO_GUARDED_BY(ownerThread()) = false;
  bool mReferSubscriptionMade VLTO_GUARDED_BY(ownerThread()) = false;
  std::unique_ptr<SipMessage> mServerReferNoSub VLTO_GUARDED_BY(ownerThread());

  unsigned m2xxSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mAckKeepSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mGlareSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mSessionSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mStaleReinviteSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
