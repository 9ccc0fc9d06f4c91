#pragma once

#include "dum/Handles.hxx"
#include "dum/InviteSession.hxx"

namespace resip {

class Contents;
class SdpContents;
class SipMessage;

// What the application hears of its invite sessions (calls), both
// directions. Called on the dialog usage manager's thread, each call with
// the session's handle and, where there is one, the message that caused it
// (valid for the call only). The usual order for a call: onNewSession,
// onProvisional and onEarlyMedia (caller), onOffer or onOfferRequired
// (callee), onAnswer, onConnected, onConnectedConfirmed (callee), and at the
// end exactly one of onTerminated or onForkDestroyed.
//
// Offers and answers: with generic offer/answer off (the default) an SDP
// body reaches the SdpContents overloads and any other body the Contents
// ones; with it on every body reaches the Contents overloads.
class InviteSessionHandler {
 public:
  // Why a session ended.
  enum TerminatedReason {
    Error,         // a failure in the dialog (a 481 or 408 to one of our requests)
    Timeout,       // no answer in time (no ACK, session timer expiry, INVITE timeout)
    Replaced,      // the application ended it for a replacing session
    LocalBye,      // we sent BYE
    RemoteBye,     // the peer sent BYE
    LocalCancel,   // we cancelled our INVITE
    RemoteCancel,  // the peer cancelled its INVITE
    Rejected,      // the INVITE was answered with a failure (either side)
    Referred       // the application ended it after a transfer
  };

  explicit InviteSessionHandler(bool genericOfferAnswer = false);
  virtual ~InviteSessionHandler();

  bool isGenericOfferAnswer() const { return mGenericOfferAnswer; }

  // --- Session life ---
  // A client session: the first answer of a fork to our INVITE that makes a
  // dialog (a provisional with a To tag, or a 2xx); oat says what our INVITE
  // carried. Also for a failure answer that found no early dialog, just
  // before onFailure.
  virtual void onNewSession(ClientInviteSessionHandle h, InviteSession::OfferAnswerType oat,
                            const SipMessage& msg) = 0;
  // A server session: a peer's INVITE; oat says whether it carries an offer.
  virtual void onNewSession(ServerInviteSessionHandle h, InviteSession::OfferAnswerType oat,
                            const SipMessage& msg) = 0;
  // Our INVITE failed (3xx-6xx, or a time-out); onTerminated follows.
  virtual void onFailure(ClientInviteSessionHandle h, const SipMessage& msg) = 0;
  // A provisional answer (101-199) of this fork.
  virtual void onProvisional(ClientInviteSessionHandle h, const SipMessage& msg) = 0;
  // A provisional answer of this fork carried a session description: the
  // answer to our offer (final when the provisional was reliable).
  virtual void onEarlyMedia(ClientInviteSessionHandle h, const SipMessage& msg,
                            const SdpContents& sdp) = 0;
  // The same for a body that is not SDP. By default nothing.
  virtual void onEarlyMedia(ClientInviteSessionHandle h, const SipMessage& msg,
                            const Contents& body);
  // Our INVITE was answered 2xx by this fork (after onAnswer or onOffer when
  // the 2xx carried a session description).
  virtual void onConnected(ClientInviteSessionHandle h, const SipMessage& msg) = 0;
  // The ACK of our 2xx to the peer's INVITE arrived (after onAnswer when it
  // carried the answer).
  virtual void onConnected(InviteSessionHandle h, const SipMessage& msg) = 0;
  // Right after onConnected for a server session: the call is up. By
  // default nothing.
  virtual void onConnectedConfirmed(InviteSessionHandle h, const SipMessage& msg);
  // A PRACK of one of our reliable provisionals. By default nothing.
  virtual void onPrack(ServerInviteSessionHandle h, const SipMessage& msg);
  // The call has rung longer than the profile's stale-call time;
  // terminate follows.
  virtual void onStaleCallTimeout(ClientInviteSessionHandle h);
  // Ends a stale call. By default h->end() (CANCEL).
  virtual void terminate(ClientInviteSessionHandle h);
  // The session ended; related is the message that ended it (may be null).
  // The handle turns invalid soon after.
  virtual void onTerminated(InviteSessionHandle h, TerminatedReason reason,
                            const SipMessage* related) = 0;
  // An early fork of our INVITE ended because another fork answered (its
  // own late 2xx, if any, was acknowledged and ended with BYE).
  virtual void onForkDestroyed(ClientInviteSessionHandle h) = 0;
  // Our INVITE was redirected (3xx) and no further target is tried; onFailure
  // and onTerminated follow.
  virtual void onRedirected(ClientInviteSessionHandle h, const SipMessage& msg) = 0;
  // Every request and response the session is about to send, for the
  // application to add to. By default nothing.
  virtual void onReadyToSend(InviteSessionHandle h, SipMessage& msg);

  // --- Offer/answer ---
  // The answer to our offer.
  virtual void onAnswer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) = 0;
  // By default nothing.
  virtual void onAnswer(InviteSessionHandle h, const SipMessage& msg, const Contents& body);
  // An offer: answer it with provideAnswer, or refuse it with reject.
  virtual void onOffer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) = 0;
  // By default refused with 488 (no answer can be made to it).
  virtual void onOffer(InviteSessionHandle h, const SipMessage& msg, const Contents& body);
  // The peer's answer to a session refresh differs from the one in use.
  // By default nothing.
  virtual void onRemoteSdpChanged(InviteSessionHandle h, const SipMessage& msg,
                                  const SdpContents& sdp);
  // By default nothing.
  virtual void onRemoteAnswerChanged(InviteSessionHandle h, const SipMessage& msg,
                                     const Contents& body);
  // The peer refused our request for an offer (requestOffer). By default
  // nothing.
  virtual void onOfferRequestRejected(InviteSessionHandle h, const SipMessage& msg);
  // The peer asks for our offer: give it with provideOffer.
  virtual void onOfferRequired(InviteSessionHandle h, const SipMessage& msg) = 0;
  // The peer refused our offer (msg is its answer; null when none came).
  // The session goes on with the previous session description.
  virtual void onOfferRejected(InviteSessionHandle h, const SipMessage* msg) = 0;

  // --- Requests in the dialog ---
  // INFO and MESSAGE from the peer: answer with acceptNIT or rejectNIT.
  virtual void onInfo(InviteSessionHandle h, const SipMessage& msg) = 0;
  virtual void onInfoSuccess(InviteSessionHandle h, const SipMessage& msg) = 0;
  virtual void onInfoFailure(InviteSessionHandle h, const SipMessage& msg) = 0;
  virtual void onMessage(InviteSessionHandle h, const SipMessage& msg) = 0;
  virtual void onMessageSuccess(InviteSessionHandle h, const SipMessage& msg) = 0;
  virtual void onMessageFailure(InviteSessionHandle h, const SipMessage& msg) = 0;
  // A REFER with its implicit subscription (RFC 3515): answer through sub
  // (accept then send); makeInviteSessionFromRefer with sub sends the
  // progress NOTIFYs.
  virtual void onRefer(InviteSessionHandle h, ServerSubscriptionHandle sub,
                       const SipMessage& msg) = 0;
  // A REFER without subscription (RFC 4488): answer with acceptReferNoSub
  // or rejectReferNoSub.
  virtual void onReferNoSub(InviteSessionHandle h, const SipMessage& msg) = 0;
  // Our REFER was refused (or timed out).
  virtual void onReferRejected(InviteSessionHandle h, const SipMessage& msg) = 0;
  // Our REFER was accepted; sub is its subscription (invalid when the peer
  // took it without one).
  virtual void onReferAccepted(InviteSessionHandle h, ClientSubscriptionHandle sub,
                               const SipMessage& msg) = 0;

  // --- Failures of the dialog ---
  // The ACK of our 2xx to a re-INVITE. By default nothing.
  virtual void onAckReceived(InviteSessionHandle h, const SipMessage& msg);
  // Our 2xx was never acknowledged (64*T1). By default h->end().
  virtual void onAckNotReceived(InviteSessionHandle h);
  // Our re-INVITE got no final answer within the profile's stale re-INVITE
  // time. By default h->end().
  virtual void onStaleReInviteTimeout(InviteSessionHandle h);
  // The peer broke the offer/answer rules (an answer where none can be, no
  // answer where one must be). By default h->end().
  virtual void onIllegalNegotiation(InviteSessionHandle h, const SipMessage& msg);
  // The session timer ran out without a refresh; the session ends with BYE
  // right after. By default nothing.
  virtual void onSessionExpired(InviteSessionHandle h);
  // The connection the session depends on failed. By default h->end().
  virtual void onFlowTerminated(InviteSessionHandle h);

 private:
  bool mGenericOfferAnswer;
};

}  // namespace resip
