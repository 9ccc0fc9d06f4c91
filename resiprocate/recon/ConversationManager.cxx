#include "recon/ConversationManager.hxx"

#include "dum/ClientSubscription.hxx"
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
