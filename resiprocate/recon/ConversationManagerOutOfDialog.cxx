// Requests outside the INVITE itself: INFO, MESSAGE and REFER inside a call
// (handed to its leg), the "refer" subscriptions both ways, out-of-dialog
// OPTIONS, NOTIFY and REFER, SIP MESSAGE, and the digest nonce of a call's
// challenge. Until they are handled, an out-of-dialog NOTIFY is answered
// 200, an out-of-dialog REFER and a MESSAGE 480 Temporarily Unavailable.
//
// Threads: SIP processing thread (dialog-layer callbacks).
#include <memory>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/InviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerSubscription.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/RemoteParticipant.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// RFC 3261 section 21.4.18: reachable, but not taking this now.
constexpr int kNotAvailable = 480;
// A "refer" subscription comes only with a REFER (RFC 3515): a SUBSCRIBE
// for one names an event we do not serve.
constexpr int kBadEvent = 489;
// How long the subscription of a peer's REFER lasts: its NOTIFYs report the
// call it made us place.
constexpr uint32_t kReferSubscriptionSeconds = 60;

// The call leg that owns a dialog usage; every dialog of a call is made by
// its dialog set, whose dialogs are call legs.
template <typename UsageHandle>
RemoteParticipant* callLegOf(const UsageHandle& h) {
  return dynamic_cast<RemoteParticipant*>(h->getAppDialog().get());
}

}  // namespace

// The dialog layer's answer to digest challenges, which first shows each
// challenge to its manager. Runs on the SIP processing thread, where the
// dialog layer handles the 401/407, so the nonce reaches the call legs on
// the thread that owns them.
class ConversationManager::SipMessageLoggingHandler final : public resip::ClientAuthManager {
 public:
  // conversationManager (not owned) outlives the dialog layer.
  explicit SipMessageLoggingHandler(ConversationManager& conversationManager)
      : mConversationManager(conversationManager) {}

  bool handle(resip::UserProfile& profile, resip::ClientAuthState& state,
              const resip::SipMessage& response) override {
    mConversationManager.captureNonce(response);
    return resip::ClientAuthManager::handle(profile, state, response);
  }

 private:
  ConversationManager& mConversationManager;
};

std::unique_ptr<resip::ClientAuthManager> ConversationManager::makeClientAuthManager() {
  return std::make_unique<SipMessageLoggingHandler>(*this);
}

void ConversationManager::captureNonce(const resip::SipMessage& challenge) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mParticipants.empty()) {
    return;
  }
  resip::Data nonce;
  if (challenge.exists(resip::h_WWWAuthenticates) &&
      !challenge.header(resip::h_WWWAuthenticates).empty()) {
    const resip::Auth& auth = challenge.header(resip::h_WWWAuthenticates).front();
    nonce = auth.exists(resip::p_nonce) ? auth.param(resip::p_nonce) : resip::Data();
  } else if (challenge.exists(resip::h_ProxyAuthenticates) &&
             !challenge.header(resip::h_ProxyAuthenticates).empty()) {
    const resip::Auth& auth = challenge.header(resip::h_ProxyAuthenticates).front();
    nonce = auth.exists(resip::p_nonce) ? auth.param(resip::p_nonce) : resip::Data();
  }
  if (nonce.empty()) {
    return;
  }
  const resip::CallID& callId = challenge.header(resip::h_CallId);
  for (RemoteParticipant* leg : remoteParticipants()) {
    if (leg->onInboundAuthMessage(callId, nonce)) {
      return;
    }
  }
}

// --- INFO, MESSAGE and REFER inside a call ---

void ConversationManager::onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfo(h, msg);
  }
}

void ConversationManager::onInfoSuccess(resip::InviteSessionHandle h,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfoSuccess(h, msg);
  }
}

void ConversationManager::onInfoFailure(resip::InviteSessionHandle h,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfoFailure(h, msg);
  }
}

void ConversationManager::onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessage(h, msg);
  }
}

void ConversationManager::onMessageSuccess(resip::InviteSessionHandle h,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessageSuccess(h, msg);
  }
}

void ConversationManager::onMessageFailure(resip::InviteSessionHandle h,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessageFailure(h, msg);
  }
}

void ConversationManager::onRefer(resip::InviteSessionHandle h, resip::ServerSubscriptionHandle sub,
                                  const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onRefer(h, sub, msg);
  }
}

void ConversationManager::onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onReferNoSub(h, msg);
  }
}

void ConversationManager::onReferRejected(resip::InviteSessionHandle h,
                                          const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onReferRejected(h, msg);
  }
}

void ConversationManager::onReferAccepted(resip::InviteSessionHandle h,
                                          resip::ClientSubscriptionHandle sub,
                                          const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onReferAccepted(h, sub, msg);
  }
}

// --- OutOfDialogHandler ---

void ConversationManager::onSuccess(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onSuccess(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onFailure(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onFailure(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                                            const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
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

// --- ClientSubscriptionHandler ("refer"): the REFERs our calls sent ---

void ConversationManager::onUpdatePending(resip::ClientSubscriptionHandle h,
                                          const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onUpdatePending(h, notify, outOfOrder);
  }
}

void ConversationManager::onUpdateActive(resip::ClientSubscriptionHandle h,
                                         const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onUpdateActive(h, notify, outOfOrder);
  }
}

void ConversationManager::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onUpdateExtension(h, notify, outOfOrder);
  }
}

void ConversationManager::onTerminated(resip::ClientSubscriptionHandle h,
                                       const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onTerminated(h, msg);
  }
}

void ConversationManager::onNewSubscription(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onNewSubscription(h, notify);
  }
}

int ConversationManager::onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  RemoteParticipant* leg = callLegOf(h);
  return leg != nullptr ? leg->onRequestRetry(h, retrySeconds, msg) : -1;
}

// --- ServerSubscriptionHandler ("refer"): the REFERs of peers ---

void ConversationManager::onNewSubscription(resip::ServerSubscriptionHandle h,
                                            const resip::SipMessage& sub) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onNewSubscription(ServerSubscriptionHandle): " << sub.brief());
  h->send(h->reject(kBadEvent));
}

void ConversationManager::onRefresh(resip::ServerSubscriptionHandle, const resip::SipMessage& sub) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onRefresh(ServerSubscriptionHandle): " << sub.brief());
}

void ConversationManager::onTerminated(resip::ServerSubscriptionHandle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onTerminated(ServerSubscriptionHandle)");
}

void ConversationManager::onNotifyRejected(resip::ServerSubscriptionHandle,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  WarningLog(<< "onNotifyRejected(ServerSubscriptionHandle): " << msg.brief());
}

void ConversationManager::onError(resip::ServerSubscriptionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  WarningLog(<< "onError(ServerSubscriptionHandle): " << msg.brief());
}

void ConversationManager::onExpiredByClient(resip::ServerSubscriptionHandle,
                                            const resip::SipMessage&, resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onExpiredByClient(ServerSubscriptionHandle): " << notify.brief());
}

void ConversationManager::onExpired(resip::ServerSubscriptionHandle, resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onExpired(ServerSubscriptionHandle): " << notify.brief());
}

bool ConversationManager::hasDefaultExpires() const {
  return true;
}

uint32_t ConversationManager::getDefaultExpires() const {
  return kReferSubscriptionSeconds;
}

// --- Pager messages ---

void ConversationManager::onSuccess(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onSuccess(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onFailure(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status,
                                    std::unique_ptr<resip::Contents>) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onFailure(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onMessageArrived(resip::ServerPagerMessageHandle h,
                                           const resip::SipMessage& message) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "onMessageArrived: " << message.brief());
  h->send(h->reject(kNotAvailable));
}

}  // namespace recon
