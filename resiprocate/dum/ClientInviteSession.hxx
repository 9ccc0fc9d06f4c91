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
  void onInviteResponse(const SipMessage& response) override;
  void onProvisionalAnswer(const SipMessage& response);
  // RFC 3262 section 4: true when a reliable provisional is the next in
  // sequence (false for a retransmission or a gap).
  bool acceptReliable(const SipMessage& response);
  void earlySessionDescription(const SipMessage& response, const Contents& body, bool reliable);
  void on2xx(const SipMessage& response);
  void confirmNegotiation(const SipMessage& response);
  void sendPrack(const Data& rack, const Contents* answer);
  void endEarly() override;
  void onTimer(const DumTimeout& timer) override;

  uint32_t mInviteCSeq;
  uint32_t mLastRseq = 0;
  // We cancelled (end() while early).
  bool mCancelled = false;
  bool mStaleCallTimerStarted = false;
  // The RAck of the reliable provisional whose offer our PRACK answers.
  Data mPrackDue;
  // The session description of an unreliable provisional: the answer the
  // 2xx should repeat (RFC 6337 section 3.1.1).
  std::unique_ptr<Contents> mEarlyMedia;
  unsigned mStaleCallSeq = 0;
};

}  // namespace resip
