#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dum/ClientPagerMessageHandler.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/DialogSetHandler.hxx"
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
class ConversationManager : public resip::DialogSetHandler,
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
