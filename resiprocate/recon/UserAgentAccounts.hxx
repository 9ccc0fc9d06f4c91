#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "dum/ClientRegistrationHandler.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class SipMessage;
}

namespace recon {

class ConversationProfile;
class UserAgent;
class UserAgentRegistration;

// The user agent's accounts: their profiles (the handle is the account id),
// the default outgoing account, each account's registration, the transports
// whose removal waits for an account's un-REGISTER, and the dialog usage
// manager's client-registration handler, which passes each outcome to the
// account's registration and then to the user agent's hooks.
//
// Threads: made and deleted by the user agent on the host thread while the
// SIP processing thread does not run; every operation runs on the SIP
// processing thread (the dialog usage manager's, checked in debug builds).
class UserAgentAccounts : public resip::ClientRegistrationHandler {
 public:
  // userAgent (not owned) owns this object and outlives it.
  explicit UserAgentAccounts(UserAgent& userAgent);
  ~UserAgentAccounts() override;
  UserAgentAccounts(const UserAgentAccounts&) = delete;
  UserAgentAccounts& operator=(const UserAgentAccounts&) = delete;

  // --- The user agent's account commands ---
  // Installs the profile (taken over) under handle, asks for its source
  // interface and, with a registration time, registers it.
  void addConversationProfileImpl(uint32_t handle, std::shared_ptr<ConversationProfile> profile,
                                  bool makeDefault);
  void setDefaultOutgoingConversationProfileImpl(uint32_t handle);
  // Registers with expires seconds, or unregisters with 0.
  void updateRegistrationImpl(uint32_t handle, uint32_t expires);
  void destroyConversationProfileImpl(uint32_t handle, bool removeTransport);
  void updateRegOverrideHostImpl(uint32_t handle);
  // The shutdown: each registration is removed (unregister) or left to
  // expire.
  void endRegistrations(bool unregister);

  // --- Queries ---
  std::shared_ptr<ConversationProfile> getConversationProfile(uint32_t handle) const;
  // Null (logged) when there is no account.
  std::shared_ptr<ConversationProfile> getDefaultOutgoingConversationProfile() const;
  // The account an incoming request is for: by registered Contact, then by
  // To address, else the default outgoing account.
  std::shared_ptr<ConversationProfile> getIncomingConversationProfile(
      const resip::SipMessage& request) const;
  UserAgentRegistration* findRegistration(uint32_t handle) const;
  // visit(profile) for each account, in handle order; visit may not add or
  // remove accounts.
  void forEachProfile(
      const std::function<void(const std::shared_ptr<ConversationProfile>&)>& visit) const;
  // The same for the accounts on the transport.
  void forEachProfileOnTransport(
      resip::TransportKey id,
      const std::function<void(const std::shared_ptr<ConversationProfile>&)>& visit) const;

  // --- Bookkeeping of the registrations ---
  // Each enters the map in its constructor and leaves it in its destructor;
  // a later registration of the same account takes the entry over.
  void registerRegistration(uint32_t handle, UserAgentRegistration* registration);
  void unregisterRegistration(uint32_t handle, UserAgentRegistration* registration);

  // ClientRegistrationHandler
  void onSuccess(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  void onRemoved(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  int onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                     const resip::SipMessage& response) override;
  void onFailure(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  bool isAppInBackground(resip::ClientRegistrationHandle h) override;

 private:
  // Sends an initial REGISTER for the account through a new registration.
  void startRegistration(uint32_t handle, const std::shared_ptr<ConversationProfile>& profile)
      VLTO_RUN_ON(mSipThread);
  // The host hears of the failure; an ended registration's transport goes.
  void reportFailure(UserAgentRegistration& registration, const resip::SipMessage& response)
      VLTO_RUN_ON(mSipThread);
  void removeDeferredTransport(uint32_t handle) VLTO_RUN_ON(mSipThread);
  void setProfileRegistered(uint32_t handle, bool registered) VLTO_RUN_ON(mSipThread);
  std::shared_ptr<ConversationProfile> profileOf(uint32_t handle) const VLTO_RUN_ON(mSipThread);
  UserAgentRegistration* registrationOf(resip::ClientRegistrationHandle h) const
      VLTO_RUN_ON(mSipThread);

  UserAgent& mUserAgent;
  const vlto_rtc::ThreadChecker& mSipThread;
  std::map<uint32_t, std::shared_ptr<ConversationProfile>> mConversationProfiles
      VLTO_GUARDED_BY(mSipThread);
  // 0: none.
  uint32_t mDefaultOutgoingProfileHandle VLTO_GUARDED_BY(mSipThread) = 0;
  std::map<uint32_t, UserAgentRegistration*> mRegistrations
      VLTO_GUARDED_BY(mSipThread);  // not owned
  // Profile handle -> the transport to remove once its un-REGISTER is over.
  std::map<uint32_t, resip::TransportKey> mDeferredTransportRemovals VLTO_GUARDED_BY(mSipThread);
};

}  // namespace recon
