#include "recon/ConversationManager.hxx"

#include "dum/ClientInviteSession.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/ServerInviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerSubscription.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// RFC 3261 section 21.4.18: reachable, but not taking this now.
constexpr int kNotAvailable = 480;

}  // namespace

ConversationManager::ConversationManager() = default;

ConversationManager::~ConversationManager() = default;

void ConversationManager::shutdown() {
  mShuttingDown = true;
}

RemoteParticipantDialogSet* ConversationManager::createRemoteParticipantDialogSet(
    int forkSelectMode, std::shared_ptr<ConversationProfile> profile) {
  return new RemoteParticipantDialogSet(*this, forkSelectMode, std::move(profile));
}

bool ConversationManager::hasCallsOnAccount(uint32_t) const {
  return false;
}

void ConversationManager::doRenegotiateCallsAfterPreferredAddrResolved(uint32_t accId) {
  StackLog(<< "doRenegotiateCallsAfterPreferredAddrResolved accId:" << accId);
}

// --- InviteSessionHandler ---

void ConversationManager::onNewSession(resip::ClientInviteSessionHandle,
                                       resip::InviteSession::OfferAnswerType,
                                       const resip::SipMessage& msg) {
  InfoLog(<< "onNewSession(ClientInviteSessionHandle): " << msg.brief());
}

void ConversationManager::onNewSession(resip::ServerInviteSessionHandle h,
                                       resip::InviteSession::OfferAnswerType,
                                       const resip::SipMessage& msg) {
  InfoLog(<< "onNewSession(ServerInviteSessionHandle): " << msg.brief()
          << ", refused: no call can be taken yet");
  h->reject(kNotAvailable);
}

void ConversationManager::onFailure(resip::ClientInviteSessionHandle,
                                    const resip::SipMessage& msg) {
  InfoLog(<< "onFailure(ClientInviteSessionHandle): " << msg.brief());
}

void ConversationManager::onProvisional(resip::ClientInviteSessionHandle,
                                        const resip::SipMessage& msg) {
  InfoLog(<< "onProvisional: " << msg.brief());
}

void ConversationManager::onEarlyMedia(resip::ClientInviteSessionHandle,
                                       const resip::SipMessage& msg, const resip::SdpContents&) {
  InfoLog(<< "onEarlyMedia: " << msg.brief());
}

void ConversationManager::onConnected(resip::ClientInviteSessionHandle,
                                      const resip::SipMessage& msg) {
  InfoLog(<< "onConnected(ClientInviteSessionHandle): " << msg.brief());
}

void ConversationManager::onConnected(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  InfoLog(<< "onConnected(InviteSessionHandle): " << msg.brief());
}

void ConversationManager::onTerminated(resip::InviteSessionHandle, TerminatedReason reason,
                                       const resip::SipMessage*) {
  InfoLog(<< "onTerminated(InviteSessionHandle), reason " << reason);
}

void ConversationManager::onForkDestroyed(resip::ClientInviteSessionHandle) {
  InfoLog(<< "onForkDestroyed");
}

void ConversationManager::onRedirected(resip::ClientInviteSessionHandle,
                                       const resip::SipMessage& msg) {
  InfoLog(<< "onRedirected: " << msg.brief());
}

void ConversationManager::onAnswer(resip::InviteSessionHandle, const resip::SipMessage& msg,
                                   const resip::SdpContents&) {
  InfoLog(<< "onAnswer: " << msg.brief());
}

void ConversationManager::onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                                  const resip::SdpContents&) {
  InfoLog(<< "onOffer: " << msg.brief());
  h->reject(488);
}

void ConversationManager::onOfferRequired(resip::InviteSessionHandle h,
                                          const resip::SipMessage& msg) {
  InfoLog(<< "onOfferRequired: " << msg.brief());
  h->reject(488);
}

void ConversationManager::onOfferRejected(resip::InviteSessionHandle, const resip::SipMessage*) {
  InfoLog(<< "onOfferRejected");
}

void ConversationManager::onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  InfoLog(<< "onInfo: " << msg.brief());
  h->rejectNIT(kNotAvailable);
}

void ConversationManager::onInfoSuccess(resip::InviteSessionHandle, const resip::SipMessage&) {}

void ConversationManager::onInfoFailure(resip::InviteSessionHandle, const resip::SipMessage&) {}

void ConversationManager::onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  InfoLog(<< "onMessage: " << msg.brief());
  h->rejectNIT(kNotAvailable);
}

void ConversationManager::onMessageSuccess(resip::InviteSessionHandle, const resip::SipMessage&) {}

void ConversationManager::onMessageFailure(resip::InviteSessionHandle, const resip::SipMessage&) {}

void ConversationManager::onRefer(resip::InviteSessionHandle, resip::ServerSubscriptionHandle sub,
                                  const resip::SipMessage& msg) {
  InfoLog(<< "onRefer: " << msg.brief());
  sub->send(sub->reject(kNotAvailable));
}

void ConversationManager::onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  InfoLog(<< "onReferNoSub: " << msg.brief());
  h->rejectReferNoSub(kNotAvailable);
}

void ConversationManager::onReferRejected(resip::InviteSessionHandle, const resip::SipMessage&) {}

void ConversationManager::onReferAccepted(resip::InviteSessionHandle,
                                          resip::ClientSubscriptionHandle,
                                          const resip::SipMessage&) {}

// --- DialogSetHandler ---

void ConversationManager::onTrying(resip::AppDialogSetHandle, const resip::SipMessage& msg) {
  InfoLog(<< "onTrying: " << msg.brief());
}

void ConversationManager::onNonDialogCreatingProvisional(resip::AppDialogSetHandle,
                                                         const resip::SipMessage& msg) {
  InfoLog(<< "onNonDialogCreatingProvisional: " << msg.brief());
}

// --- OutOfDialogHandler ---

void ConversationManager::onSuccess(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  InfoLog(<< "onSuccess(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onFailure(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  InfoLog(<< "onFailure(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                                            const resip::SipMessage& request) {
  InfoLog(<< "onReceivedRequest(ServerOutOfDialogReqHandle): " << request.brief());
  switch (request.method()) {
    case resip::OPTIONS:
      h->send(h->answerOptions());
      break;
    case resip::NOTIFY:
      h->send(h->accept(200));
      break;
    default:
      h->send(h->reject(kNotAvailable));
      break;
  }
}

// --- ClientSubscriptionHandler ("refer") ---

void ConversationManager::onUpdatePending(resip::ClientSubscriptionHandle h,
                                          const resip::SipMessage&, bool) {
  h->acceptUpdate();
}

void ConversationManager::onUpdateActive(resip::ClientSubscriptionHandle h,
                                         const resip::SipMessage&, bool) {
  h->acceptUpdate();
}

void ConversationManager::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage&, bool) {
  h->acceptUpdate();
}

void ConversationManager::onTerminated(resip::ClientSubscriptionHandle, const resip::SipMessage*) {
  InfoLog(<< "onTerminated(ClientSubscriptionHandle)");
}

void ConversationManager::onNewSubscription(resip::ClientSubscriptionHandle,
                                            const resip::SipMessage& notify) {
  InfoLog(<< "onNewSubscription(ClientSubscriptionHandle): " << notify.brief());
}

int ConversationManager::onRequestRetry(resip::ClientSubscriptionHandle, int,
                                        const resip::SipMessage&) {
  return -1;
}

// --- ServerSubscriptionHandler ("refer") ---

void ConversationManager::onNewSubscription(resip::ServerSubscriptionHandle h,
                                            const resip::SipMessage& sub) {
  InfoLog(<< "onNewSubscription(ServerSubscriptionHandle): " << sub.brief());
  h->send(h->reject(kNotAvailable));
}

void ConversationManager::onTerminated(resip::ServerSubscriptionHandle) {
  InfoLog(<< "onTerminated(ServerSubscriptionHandle)");
}

// --- Pager messages ---

void ConversationManager::onSuccess(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status) {
  InfoLog(<< "onSuccess(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onFailure(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status,
                                    std::unique_ptr<resip::Contents>) {
  InfoLog(<< "onFailure(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onMessageArrived(resip::ServerPagerMessageHandle h,
                                           const resip::SipMessage& message) {
  InfoLog(<< "onMessageArrived: " << message.brief());
  h->send(h->reject(kNotAvailable));
}

}  // namespace recon
