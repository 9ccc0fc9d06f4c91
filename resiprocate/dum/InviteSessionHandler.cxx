/*
 * Default reactions for the callbacks an application may leave alone. Most do nothing; those for a
 * stale call, a missing ACK, a stale re-INVITE, broken negotiation or a lost flow end the session
 * through its handle, and an offer nobody handles is refused.
 */
#include "dum/InviteSessionHandler.hxx"

#include "dum/ClientInviteSession.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

InviteSessionHandler::InviteSessionHandler(bool genericOfferAnswer)
    : mGenericOfferAnswer(genericOfferAnswer) {}

InviteSessionHandler::~InviteSessionHandler() = default;

void InviteSessionHandler::onEarlyMedia(ClientInviteSessionHandle /*h*/, const SipMessage& /*msg*/,
                                        const Contents& /*body*/) {}

void InviteSessionHandler::onConnectedConfirmed(InviteSessionHandle /*h*/,
                                                const SipMessage& /*msg*/) {}

void InviteSessionHandler::onPrack(ServerInviteSessionHandle /*h*/, const SipMessage& /*msg*/) {}

void InviteSessionHandler::onStaleCallTimeout(ClientInviteSessionHandle /*h*/) {}

void InviteSessionHandler::terminate(ClientInviteSessionHandle h) {
  h->end();
}

void InviteSessionHandler::onReadyToSend(InviteSessionHandle /*h*/, SipMessage& /*msg*/) {}

// With generic offer/answer on, SDP answers come here too, so a handler in that mode that lacks an
// override drops them silently.
void InviteSessionHandler::onAnswer(InviteSessionHandle /*h*/, const SipMessage& /*msg*/,
                                    const Contents& /*body*/) {}

// An offer has to get some reply, or the exchange stays open. With generic mode on this also
// receives SDP, so without an override each offer is refused with 488.
void InviteSessionHandler::onOffer(InviteSessionHandle h, const SipMessage& msg,
                                   const Contents& /*body*/) {
  InfoLog(<< "No answer for the offer in " << msg.brief());
  h->reject(488);
}

void InviteSessionHandler::onRemoteSdpChanged(InviteSessionHandle /*h*/, const SipMessage& /*msg*/,
                                              const SdpContents& /*sdp*/) {}

void InviteSessionHandler::onRemoteAnswerChanged(InviteSessionHandle /*h*/,
                                                 const SipMessage& /*msg*/,
                                                 const Contents& /*body*/) {}

void InviteSessionHandler::onOfferRequestRejected(InviteSessionHandle /*h*/,
                                                  const SipMessage& /*msg*/) {}

void InviteSessionHandler::onAckReceived(InviteSessionHandle /*h*/, const SipMessage& /*msg*/) {}

// At the RFC 3261 default T1 of 500 ms, 64*T1 means 32 seconds without an ACK.
void InviteSessionHandler::onAckNotReceived(InviteSessionHandle h) {
  h->end();
}

void InviteSessionHandler::onStaleReInviteTimeout(InviteSessionHandle h) {
  h->end();
}

void InviteSessionHandler::onIllegalNegotiation(InviteSessionHandle h, const SipMessage& /*msg*/) {
  h->end();
}

// Needs no end() here, unlike its neighbours, since the session sends its BYE by itself
// afterwards.
void InviteSessionHandler::onSessionExpired(InviteSessionHandle /*h*/) {}

void InviteSessionHandler::onFlowTerminated(InviteSessionHandle h) {
  h->end();
}

}  // namespace resip
