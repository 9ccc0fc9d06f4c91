#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dum/InviteSession.hxx"
#include "stack/NameAddr.hxx"

namespace resip {

class DialogSet;

// The callee's side of a peer's INVITE. Until the final answer it keeps the
// INVITE, sends provisionals (reliably with PRACK as the profile's mode and
// the caller allow, RFC 3262), takes the application's answer (or offer,
// for an INVITE without one) for a provisional with early media or for the
// 2xx, and ends on CANCEL; after its 2xx and the ACK, InviteSession carries
// on.
class ServerInviteSession : public InviteSession {
 public:
  ServerInviteSessionHandle getHandle() { return ServerInviteSessionHandle(mHam, getId()); }

  // A provisional answer (101-199); with earlyFlag it carries our answer
  // (or, reliably only, our offer) when the application gave one. A
  // reliable one waits while the one before lacks its PRACK.
  void provisional(int statusCode = 180, bool earlyFlag = true);
  // The 2xx, with the answer (or offer) not yet given reliably. It waits
  // for the PRACK of a reliable provisional with a session description and
  // for an early UPDATE exchange.
  void accept(int statusCode = 200);
  // A 3xx with contacts as Contact.
  void redirect(const std::vector<NameAddr>& contacts, int statusCode = 302);

  // Before the final answer the offer or answer is kept for provisional and
  // accept.
  void provideOffer(const Contents& offer) override;
  void provideAnswer(const Contents& answer) override;
  // Before the final answer: refuses the INVITE.
  void reject(int statusCode, WarningCategory* warning = nullptr) override;

  // A peer's INVITE that opens a dialog set: its dialog and session, or a
  // refusal (421 for a caller without 100rel when it is required, 422 for a
  // session interval below our Min-SE).
  static void dispatchNewInvite(DialogUsageManager& dum, DialogSet& dialogSet,
                                const SipMessage& invite);

 protected:
  ServerInviteSession(DialogUsageManager& dum, Dialog& dialog, const SipMessage& invite);
  ~ServerInviteSession() override;

 private:
  void start(const SipMessage& invite);
  bool sendsReliably(bool withBody) const VLTO_RUN_ON(ownerThread());
  // The session description a provisional or the 2xx carries now, if any.
  const Contents* descriptionToSend(bool reliable) VLTO_RUN_ON(ownerThread());
  void sendReliable(std::unique_ptr<SipMessage> response, bool withBody) VLTO_RUN_ON(ownerThread());
  void stopReliable() VLTO_RUN_ON(ownerThread());
  // Our final answer went out: no CANCEL reaches the session any more.
  void finalAnswerSent() VLTO_RUN_ON(ownerThread());
  void refuse(std::unique_ptr<SipMessage> response) VLTO_RUN_ON(ownerThread());
  bool canStartExchange() const override VLTO_RUN_ON(ownerThread());
  void endEarly() override VLTO_RUN_ON(ownerThread());
  void onAck(const SipMessage& ack) override VLTO_RUN_ON(ownerThread());
  void onPrack(const SipMessage& prack) override VLTO_RUN_ON(ownerThread());
  void onCancel(const SipMessage& cancel) override VLTO_RUN_ON(ownerThread());
  void answerPendingRequests(int code) override VLTO_RUN_ON(ownerThread());
  void onAckTimeout() override VLTO_RUN_ON(ownerThread());
  void onTimer(const DumTimeout& timer) override VLTO_RUN_ON(ownerThread());
  bool acknowledgesReliable(const SipMessage& prack) const VLTO_RUN_ON(ownerThread());
  void afterPrack() VLTO_RUN_ON(ownerThread());

  // The INVITE, until our final answer.
  std::unique_ptr<SipMessage> mInvite VLTO_GUARDED_BY(ownerThread());
  Data mInviteTransactionId VLTO_GUARDED_BY(ownerThread());
  bool mPeerSupports100rel VLTO_GUARDED_BY(ownerThread());
  // The reliable provisional that waits for its PRACK: its text, RSeq,
  // whether it carries a session description, the next retransmission
  // interval and the time spent so far.
  Data mReliableText VLTO_GUARDED_BY(ownerThread());
  uint32_t mRseq VLTO_GUARDED_BY(ownerThread());
  bool mReliableWithBody VLTO_GUARDED_BY(ownerThread()) = false;
  uint32_t mReliableInterval VLTO_GUARDED_BY(ownerThread()) = 0;
  uint64_t mReliableElapsedMs VLTO_GUARDED_BY(ownerThread()) = 0;
  // A provisional, and an accept, waiting for that PRACK.
  int mQueuedProvisional VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mQueuedEarly VLTO_GUARDED_BY(ownerThread()) = false;
  int mPendingAccept VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mReliableSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
