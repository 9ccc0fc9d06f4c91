// Requests outside the call itself: out-of-dialog OPTIONS, NOTIFY and
// REFER, REFER subscriptions, SIP MESSAGE, and INFO, MESSAGE and REFER
// inside a call. Until transfer, INFO and pager messages are handled here,
// OPTIONS is answered with this side's capabilities, an out-of-dialog
// NOTIFY with 200, and REFER, MESSAGE and INFO with 480 Temporarily
// Unavailable.
//
// Threads: SIP processing thread (dialog-layer callbacks).
#include "dum/ClientSubscription.hxx"
#include "dum/InviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerSubscription.hxx"
#include "recon/ConversationManager.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// RFC 3261 section 21.4.18: reachable, but not taking this now.
constexpr int kNotAvailable = 480;

}  // namespace

// --- INFO, MESSAGE and REFER inside a call ---

void ConversationManager::onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onInfo: " << msg.brief());
  h->rejectNIT(kNotAvailable);
}

void ConversationManager::onInfoSuccess(resip::InviteSessionHandle, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::onInfoFailure(resip::InviteSessionHandle, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onMessage: " << msg.brief());
  h->rejectNIT(kNotAvailable);
}

void ConversationManager::onMessageSuccess(resip::InviteSessionHandle, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::onMessageFailure(resip::InviteSessionHandle, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::onRefer(resip::InviteSessionHandle, resip::ServerSubscriptionHandle sub,
                                  const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onRefer: " << msg.brief());
  sub->send(sub->reject(kNotAvailable));
}

void ConversationManager::onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onReferNoSub: " << msg.brief());
  h->rejectReferNoSub(kNotAvailable);
}

void ConversationManager::onReferRejected(resip::InviteSessionHandle, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::onReferAccepted(resip::InviteSessionHandle,
                                          resip::ClientSubscriptionHandle,
                                          const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

// --- OutOfDialogHandler ---

void ConversationManager::onSuccess(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onSuccess(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onFailure(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onFailure(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                                            const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(mSipThread);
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
  VLTO_DCHECK_RUN_ON(mSipThread);
  h->acceptUpdate();
}

void ConversationManager::onUpdateActive(resip::ClientSubscriptionHandle h,
                                         const resip::SipMessage&, bool) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  h->acceptUpdate();
}

void ConversationManager::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage&, bool) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  h->acceptUpdate();
}

void ConversationManager::onTerminated(resip::ClientSubscriptionHandle, const resip::SipMessage*) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onTerminated(ClientSubscriptionHandle)");
}

void ConversationManager::onNewSubscription(resip::ClientSubscriptionHandle,
                                            const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onNewSubscription(ClientSubscriptionHandle): " << notify.brief());
}

int ConversationManager::onRequestRetry(resip::ClientSubscriptionHandle, int,
                                        const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  return -1;
}

// --- ServerSubscriptionHandler ("refer") ---

void ConversationManager::onNewSubscription(resip::ServerSubscriptionHandle h,
                                            const resip::SipMessage& sub) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onNewSubscription(ServerSubscriptionHandle): " << sub.brief());
  h->send(h->reject(kNotAvailable));
}

void ConversationManager::onTerminated(resip::ServerSubscriptionHandle) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onTerminated(ServerSubscriptionHandle)");
}

// --- Pager messages ---

void ConversationManager::onSuccess(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onSuccess(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onFailure(resip::ClientPagerMessageHandle,
                                    const resip::SipMessage& status,
                                    std::unique_ptr<resip::Contents>) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onFailure(ClientPagerMessageHandle): " << status.brief());
}

void ConversationManager::onMessageArrived(resip::ServerPagerMessageHandle h,
                                           const resip::SipMessage& message) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onMessageArrived: " << message.brief());
  h->send(h->reject(kNotAvailable));
}

}  // namespace recon
