#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dum/ClientPagerMessageHandler.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/DialogSetHandler.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "dum/ServerPagerMessageHandler.hxx"
#include "dum/ServerSubscriptionHandler.hxx"

namespace recon {

class ConversationProfile;
class RemoteParticipantDialogSet;
class UserAgent;

// Call control: the dialog layer's handler of everything that is not an
// account's own registration, subscription or publication (calls, REFER,
// out-of-dialog OPTIONS and NOTIFY, pager messages).
//
// Until calls exist it answers what arrives: OPTIONS with this side's
// capabilities, an out-of-dialog NOTIFY with 200, and calls (INVITE), REFER
// and MESSAGE with 480 Temporarily Unavailable.
//
// Threads: setUserAgent on the host thread that initialises; every handler,
// shutdown and the account queries on the SIP processing thread.
class ConversationManager : public resip::InviteSessionHandler,
                            public resip::DialogSetHandler,
                            public resip::OutOfDialogHandler,
                            public resip::ClientSubscriptionHandler,
                            public resip::ServerSubscriptionHandler,
                            public resip::ClientPagerMessageHandler,
                            public resip::ServerPagerMessageHandler {
 public:
  ConversationManager();
  ~ConversationManager() override;
  ConversationManager(const ConversationManager&) = delete;
  ConversationManager& operator=(const ConversationManager&) = delete;

  // The user agent (not owned) that posts this manager's commands and draws
  // its ids; set once, by the user agent's constructor.
  void setUserAgent(UserAgent* userAgent) { mUserAgent = userAgent; }
  UserAgent* getUserAgent() const { return mUserAgent; }
  // Right after the SIP processing thread started.
  virtual void onDumThreadStarted() {}
  // Called by the user agent's shutdown, after the subscriptions and
  // registrations were ended: requests made from now on are dropped.
  virtual void shutdown();
  bool isShuttingDown() const { return mShuttingDown; }

  // The dialog set of a call (owned by the dialog usage manager once handed
  // to it); profile may be null for an incoming call.
  RemoteParticipantDialogSet* createRemoteParticipantDialogSet(
      int forkSelectMode, std::shared_ptr<ConversationProfile> profile);
  // Whether a call of the account exists.
  virtual bool hasCallsOnAccount(uint32_t accId) const;
  // The account's local address changed: its calls offer anew from it.
  virtual void doRenegotiateCallsAfterPreferredAddrResolved(uint32_t accId);

  // InviteSessionHandler: an incoming call is refused with 480; no call is
  // ever started here, so the client side and the in-call requests only log.
  void onNewSession(resip::ClientInviteSessionHandle h, resip::InviteSession::OfferAnswerType oat,
                    const resip::SipMessage& msg) override;
  void onNewSession(resip::ServerInviteSessionHandle h, resip::InviteSession::OfferAnswerType oat,
                    const resip::SipMessage& msg) override;
  void onFailure(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onProvisional(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onEarlyMedia(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg,
                    const resip::SdpContents& sdp) override;
  void onConnected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onConnected(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onTerminated(resip::InviteSessionHandle h, TerminatedReason reason,
                    const resip::SipMessage* related) override;
  void onForkDestroyed(resip::ClientInviteSessionHandle h) override;
  void onRedirected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onAnswer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                const resip::SdpContents& sdp) override;
  void onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
               const resip::SdpContents& sdp) override;
  void onOfferRequired(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onOfferRejected(resip::InviteSessionHandle h, const resip::SipMessage* msg) override;
  void onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onInfoSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onInfoFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessageSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessageFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onRefer(resip::InviteSessionHandle h, resip::ServerSubscriptionHandle sub,
               const resip::SipMessage& msg) override;
  void onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onReferRejected(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onReferAccepted(resip::InviteSessionHandle h, resip::ClientSubscriptionHandle sub,
                       const resip::SipMessage& msg) override;
  using resip::InviteSessionHandler::onAnswer;
  using resip::InviteSessionHandler::onEarlyMedia;
  using resip::InviteSessionHandler::onOffer;

  // DialogSetHandler
  void onTrying(resip::AppDialogSetHandle h, const resip::SipMessage& msg) override;
  void onNonDialogCreatingProvisional(resip::AppDialogSetHandle h,
                                      const resip::SipMessage& msg) override;

  // OutOfDialogHandler (OPTIONS, REFER, NOTIFY)
  void onSuccess(resip::ClientOutOfDialogReqHandle h, const resip::SipMessage& response) override;
  void onFailure(resip::ClientOutOfDialogReqHandle h, const resip::SipMessage& response) override;
  void onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                         const resip::SipMessage& request) override;

  // ClientSubscriptionHandler ("refer")
  void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                       bool outOfOrder) override;
  void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                      bool outOfOrder) override;
  void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                         bool outOfOrder) override;
  void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg) override;
  void onNewSubscription(resip::ClientSubscriptionHandle h,
                         const resip::SipMessage& notify) override;
  int onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                     const resip::SipMessage& msg) override;

  // ServerSubscriptionHandler ("refer")
  void onNewSubscription(resip::ServerSubscriptionHandle h, const resip::SipMessage& sub) override;
  void onTerminated(resip::ServerSubscriptionHandle h) override;

  // ClientPagerMessageHandler, ServerPagerMessageHandler
  void onSuccess(resip::ClientPagerMessageHandle h, const resip::SipMessage& status) override;
  void onFailure(resip::ClientPagerMessageHandle h, const resip::SipMessage& status,
                 std::unique_ptr<resip::Contents> contents) override;
  void onMessageArrived(resip::ServerPagerMessageHandle h,
                        const resip::SipMessage& message) override;

 private:
  UserAgent* mUserAgent = nullptr;
  // Written on the SIP processing thread, read by the posting threads.
  std::atomic<bool> mShuttingDown{false};
};

}  // namespace recon
