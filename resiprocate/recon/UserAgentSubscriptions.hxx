#pragma once

#include <cstdint>
#include <map>

#include "dum/ClientPublicationHandler.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class Data;
class Mime;
class NameAddr;
}  // namespace resip

namespace recon {

class UserAgent;
class UserAgentClientPublication;
class UserAgentClientSubscription;

// The user agent's client subscriptions (SUBSCRIBE of the host, any event
// package) and presence publications (PUBLISH): it makes them, ends them,
// keeps them by handle, and is the dialog usage manager's handler for the
// event packages it uses, passing each event to the subscription or
// publication it is for.
//
// Threads: made and deleted by the user agent on the host thread while the
// SIP processing thread does not run; every operation runs on the SIP
// processing thread (the dialog usage manager's, checked in debug builds).
class UserAgentSubscriptions : public resip::ClientSubscriptionHandler,
                               public resip::ClientPublicationHandler {
 public:
  // userAgent (not owned) owns this object and outlives it.
  explicit UserAgentSubscriptions(UserAgent& userAgent);
  ~UserAgentSubscriptions() override;
  UserAgentSubscriptions(const UserAgentSubscriptions&) = delete;
  UserAgentSubscriptions& operator=(const UserAgentSubscriptions&) = delete;

  // --- The user agent's commands ---
  // An account that is gone by now ends the subscription before it starts.
  void createSubscriptionImpl(uint32_t handle, const resip::NameAddr& target,
                              uint32_t profileHandle, const resip::Data& eventType,
                              const resip::Mime& mimeType, uint32_t subscriptionTime,
                              const resip::Data& body);
  void destroySubscriptionImpl(uint32_t handle);
  // Published with the default outgoing account; nothing without one, or
  // when the status cannot name an activity.
  void createPublicationImpl(uint32_t handle, const resip::Data& status,
                             const resip::Data& eventType, const resip::NameAddr& target,
                             uint32_t publicationTime);
  void destroyPublicationImpl(uint32_t handle);
  // The shutdown: every subscription is ended.
  void endSubscriptions();

  // --- Bookkeeping of the dialog sets ---
  // Each enters its map in its constructor and leaves it in its destructor.
  void registerSubscription(uint32_t handle, UserAgentClientSubscription* subscription);
  void unregisterSubscription(uint32_t handle);
  void registerPublication(uint32_t handle, UserAgentClientPublication* publication);
  void unregisterPublication(uint32_t handle);

  // ClientSubscriptionHandler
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

  // ClientPublicationHandler
  void onSuccess(resip::ClientPublicationHandle h, const resip::SipMessage& status) override;
  void onRemove(resip::ClientPublicationHandle h, const resip::SipMessage& status) override;
  int onRequestRetry(resip::ClientPublicationHandle h, int retrySeconds,
                     const resip::SipMessage& status) override;
  void onFailure(resip::ClientPublicationHandle h, const resip::SipMessage& status) override;

 private:
  UserAgent& mUserAgent;
  const vlto_rtc::ThreadChecker& mSipThread;
  std::map<uint32_t, UserAgentClientSubscription*> mSubscriptions
      VLTO_GUARDED_BY(mSipThread);  // not owned
  std::map<uint32_t, UserAgentClientPublication*> mPublications
      VLTO_GUARDED_BY(mSipThread);  // not owned
};

}  // namespace recon
