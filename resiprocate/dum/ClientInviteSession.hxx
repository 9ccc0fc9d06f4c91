#pragma once

#include <cstdint>
#include <memory>

#include "dum/InviteSession.hxx"

namespace resip {

// The caller's side of one fork of our INVITE: made by the first answer of
// that fork that makes a dialog (a provisional with a To tag, or a 2xx), or
// for a failure that found no early dialog. While early it takes the
// provisional answers (reliable ones acknowledged by PRACK, RFC 3262),
// early media and offers in reliable provisionals, and UPDATE once the
// first exchange is complete; its 2xx confirms it (ACK, answer or offer),
// after which InviteSession carries on. The INVITE itself, its CANCEL and
// the other forks belong to the dialog set's ClientInviteAttempt.
class ClientInviteSession : public InviteSession {
 public:
  ClientInviteSessionHandle getHandle() { return ClientInviteSessionHandle(mHam, getId()); }

  // While early: an UPDATE once the first exchange is complete and the peer
  // takes UPDATE; otherwise the offer waits for the 2xx (then a re-INVITE).
  void provideOffer(const Contents& offer) override;
  // Also answers an offer of a reliable provisional (in the PRACK) and one
  // of the 2xx (in the ACK).
  void provideAnswer(const Contents& answer) override;
  // An offer of a reliable provisional cannot be refused in the PRACK: the
  // PRACK goes without answer and the call is cancelled.
  void reject(int statusCode, WarningCategory* warning = nullptr) override;

 protected:
  friend class ClientInviteAttempt;
  // invite: our INVITE as sent (its CSeq and offer).
  ClientInviteSession(DialogUsageManager& dum, Dialog& dialog, const SipMessage& invite);
  ~ClientInviteSession() override;

  // --- From the attempt ---
  // The INVITE failed: onRedirected (when redirected), onFailure, then
  // onTerminated with reason.
  void failed(const SipMessage& response, int reason, bool redirected);
  // Another fork answered first: this one goes (onForkDestroyed).
  void forkDestroyed();
  // A 2xx of this fork after another fork answered, or after our CANCEL: it
  // is acknowledged and ended with BYE.
  void answeredTooLate(const SipMessage& response);
  // Our CANCEL got no final answer in time.
  void cancelTimedOut();

 private:
  void onInviteResponse(const SipMessage& response) override VLTO_RUN_ON(ownerThread());
  void onProvisionalAnswer(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // RFC 3262 section 4: true when a reliable provisional is the next in
  // sequence (false for a retransmission or a gap).
  bool acceptReliable(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void earlySessionDescription(const SipMessage& response, const Contents& body, bool reliable)
      VLTO_RUN_ON(ownerThread());
  void on2xx(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void confirmNegotiation(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void sendPrack(const Data& rack, const Contents* answer) VLTO_RUN_ON(ownerThread());
  void endEarly() override VLTO_RUN_ON(ownerThread());
  void onTimer(const DumTimeout& timer) override VLTO_RUN_ON(ownerThread());

  uint32_t mInviteCSeq VLTO_GUARDED_BY(ownerThread());
  uint32_t mLastRseq VLTO_GUARDED_BY(ownerThread()) = 0;
  // We cancelled (end() while early).
  bool mCancelled VLTO_GUARDED_BY(ownerThread()) = false;
  bool mStaleCallTimerStarted VLTO_GUARDED_BY(ownerThread()) = false;
  // The RAck of the reliable provisional whose offer our PRACK answers.
  Data mPrackDue VLTO_GUARDED_BY(ownerThread());
  // The session description of an unreliable provisional: the answer the
  // 2xx should repeat (RFC 6337 section 3.1.1).
  std::unique_ptr<Contents> mEarlyMedia VLTO_GUARDED_BY(ownerThread());
  unsigned mStaleCallSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
