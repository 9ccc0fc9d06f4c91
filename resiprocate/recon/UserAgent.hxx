#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dum/ClientPublicationHandler.hxx"
#include "dum/ClientRegistrationHandler.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumShutdownHandler.hxx"
#include "dum/Postable.hxx"
#include "recon/TransportInfo.hxx"
#include "rutil/FdPollGrp.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/EventThreadInterruptor.hxx"
#include "stack/GenericIPAddress.hxx"
#include "stack/SipStack.hxx"

namespace resip {
class ConnectionTerminated;
class DumCommand;
class Mime;
class NameAddr;
class SipMessage;
class Uri;
}  // namespace resip

namespace recon {

class ConversationManager;
class ConversationProfile;
class UserAgentClientPublication;
class UserAgentClientSubscription;
class UserAgentMasterProfile;
class UserAgentRegistration;

// The module's new settings of an account, opaque to the user agent: only
// the subclass's accUpdate reads them.
class AccountUpdate {
 public:
  virtual ~AccountUpdate() = default;
};

// Where a network switch stands (there is no 4).
enum NetworkSwitchStage : int32_t {
  NetworksLost = 0,
  RemovingTransports = 1,
  ReloadingDns = 2,
  DeterminingSrcInterface = 3,
  Done = 5,
};

// The SIP side of the system: owns the TLS security store, the poll group,
// the SIP stack, the dialog usage manager and the stack thread, and keeps the
// accounts (conversation profiles), their registrations, the client
// subscriptions and publications and the transport records.
//
// Threads: the constructor, the thread control, shutdown and the destructor
// run on the host thread that initialises or uninitialises, while the SIP
// processing thread does not run. The posting operations, the id counters and
// getUserAgentMasterProfile may be called from any thread: they only draw an
// atomic id and hand a command to the dialog usage manager's queue. Everything
// else (every ...Impl operation, every handler and hook, the maps and the
// network-switch state) belongs to the SIP processing thread, which runs
// process in a loop until isDumDeletable; none of it takes a lock.
class UserAgent : public resip::ClientRegistrationHandler,
                  public resip::ClientSubscriptionHandler,
                  public resip::ClientPublicationHandler,
                  public resip::DumShutdownHandler,
                  public resip::Postable {
 public:
  // Builds the stack, the dialog usage manager (with the conversation
  // manager's handlers and this object's) and the stack thread, and adds the
  // master profile's transports. Starts no thread. conversationManager (not
  // owned) outlives the user agent. Throws what the stack throws; what was
  // built is released then.
  UserAgent(ConversationManager& conversationManager,
            std::shared_ptr<UserAgentMasterProfile> masterProfile);
  // After the stack thread and the SIP processing thread have ended.
  ~UserAgent() override;
  UserAgent(const UserAgent&) = delete;
  UserAgent& operator=(const UserAgent&) = delete;

  // --- Lifecycle (host thread) ---
  void startStackThread();
  // Returns once the stack thread has ended.
  void stopStackThread();
  // The process-wide TLS peer verification switch.
  static void setTlsVerifyServer(bool verify);
  // Any thread: asks for the orderly shutdown on the SIP processing thread;
  // the dialog usage manager becomes deletable within about 1.5 s. A second
  // call does nothing.
  void shutdown();
  bool isDumDeletable() const { return mDumShutdown; }
  // SIP processing thread: one pass of the dialog usage manager, waiting at
  // most timeoutMs for work.
  void process(int timeoutMs);

  // --- Posting (any thread) ---
  // Hands command to the dialog usage manager's queue: at once with a delay
  // of 0 or less, else through the stack's timer queue as the copy its clone
  // makes (so a delayed command must be copyable). After the shutdown has
  // begun the command is dropped with a log line.
  void postCommand(std::unique_ptr<resip::DumCommand> command, int64_t delayMs = 0);
  // onApplicationTimeout(timerId, durationMs, seq) once durationMs passed.
  void startApplicationTimer(uint32_t timerId, int64_t durationMs, uint32_t seq);

  // --- Id counters (any thread; each family counts on its own) ---
  uint32_t getNewConversationProfileHandle() { return mNextProfileHandle++; }
  uint32_t getNewParticipantHandle() { return mNextParticipantHandle++; }
  uint32_t getNewSubscriptionHandle() { return mNextSubscriptionHandle++; }
  uint32_t getNewPublicationHandle() { return mNextPublicationHandle++; }
  uint32_t getNewMessageId() { return mNextMessageId++; }
  uint32_t getNewTransportId() { return mNextTransportId++; }

  // --- Accounts (any thread; each posts and returns at once) ---
  // The handle is the account id; the profile (taken over) is installed,
  // asked for its source interface and, with a registration time, registered.
  uint32_t addConversationProfile(std::shared_ptr<ConversationProfile> profile, bool makeDefault);
  void updateConversationProfile(uint32_t handle, std::unique_ptr<AccountUpdate> update,
                                 const resip::Uri& outboundProxy);
  // Registers with expires seconds, or unregisters with 0.
  void updateRegistration(uint32_t handle, uint32_t expires);
  void destroyConversationProfile(uint32_t handle, bool removeTransport);
  void setDefaultOutgoingConversationProfile(uint32_t handle);

  // --- Transports ---
  // Host thread, synchronous: moves a TCP or TLS port past ports in use.
  static void tryBindPort(TransportInfo& info);
  // Any thread: the transport id at once; the transport exists once the
  // posted command has run, and onTransportCreated tells its port.
  resip::TransportKey addTransport(const TransportInfo& info);
  void removeTransport(resip::TransportKey key);

  // --- Subscriptions and publications (any thread) ---
  uint32_t createSubscription(const resip::NameAddr& target, uint32_t profileHandle,
                              const resip::Data& eventType, const resip::Mime& mimeType,
                              uint32_t subscriptionTime, const resip::Data& body);
  void destroySubscription(uint32_t handle);
  // The body is always a PIDF presence document with the status as RPID
  // activity; mimeType is not used.
  uint32_t createPublication(const resip::Data& eventType, const resip::NameAddr& target,
                             const resip::Data& status, uint32_t publicationTime,
                             const resip::Mime& mimeType);
  void destroyPublication(uint32_t handle);

  // --- Network (any thread; the module's network reaction) ---
  void makeNetworksSwitch(const std::string& dnsServers, bool ipv4, bool ipv6);
  void setNetworkLostFlag();
  void appEnterBackground();
  void appBecomeActive();
  void updateRegOverrideHost(uint32_t handle);

  // --- Queries ---
  // Any thread.
  std::shared_ptr<UserAgentMasterProfile> getUserAgentMasterProfile() const {
    return mMasterProfile;
  }
  // SIP processing thread from here on.
  std::shared_ptr<ConversationProfile> getConversationProfile(uint32_t handle) const;
  // Null (logged) when there is no account.
  std::shared_ptr<ConversationProfile> getDefaultOutgoingConversationProfile() const;
  // The account an incoming request is for: by registered Contact, then by
  // To address, else the default outgoing account.
  virtual std::shared_ptr<ConversationProfile> getIncomingConversationProfile(
      const resip::SipMessage& request) const;
  resip::DialogUsageManager& getDialogUsageManager() { return mDum; }
  resip::SipStack& getSipStack() { return mStack; }
  ConversationManager& getConversationManager() { return mConversationManager; }
  NetworkSwitchStage networkSwitchStage() const { return mNetworkSwitchStage; }
  const TransportInfo* findTransport(resip::TransportKey id) const;
  void clearDnsCache();
  void logDnsCache();
  // "[/a, /b]" or "/a,/b" -> name servers; a text without a slash gives none.
  static std::vector<resip::GenericIPAddress> parseDnsServers(const std::string& text);

  // --- Work on the SIP processing thread (run by the commands) ---
  void shutdownImpl();
  void forceShutdownImpl();
  void addTransportImpl(resip::TransportKey id, const TransportInfo& info);
  void removeTransportImpl(resip::TransportKey key);
  void addConversationProfileImpl(uint32_t handle, std::shared_ptr<ConversationProfile> profile,
                                  bool makeDefault);
  void setDefaultOutgoingConversationProfileImpl(uint32_t handle);
  void updateRegistrationImpl(uint32_t handle, uint32_t expires);
  void destroyConversationProfileImpl(uint32_t handle, bool removeTransport);
  void updateRegOverrideHostImpl(uint32_t handle);
  void createSubscriptionImpl(uint32_t handle, const resip::NameAddr& target,
                              uint32_t profileHandle, const resip::Data& eventType,
                              const resip::Mime& mimeType, uint32_t subscriptionTime,
                              const resip::Data& body);
  void destroySubscriptionImpl(uint32_t handle);
  void createPublicationImpl(uint32_t handle, const resip::Data& status,
                             const resip::Data& eventType, const resip::NameAddr& target,
                             uint32_t publicationTime);
  void destroyPublicationImpl(uint32_t handle);
  void makeNetworksSwitchImpl(const std::string& dnsServers, bool ipv4, bool ipv6);
  void setNetworkLostFlagImpl();
  void handleRemoveTransport(resip::TransportKey id);
  void onTransportRemovalOverdue(uint32_t switchSeq);
  void reloadDnsServers(const std::string& dnsServers);
  void determineSrcInterfaceImpl(bool scheduleRetry);
  void retryDetermineSrcInterfaceImpl();
  void handleDetermineSrcInterface(const std::shared_ptr<ConversationProfile>& profile,
                                   const std::string& address, bool networkSwitch);
  void updateRegistrationAfterTransportsSwitch(const std::shared_ptr<ConversationProfile>& profile,
                                               bool sameAddress, bool checkRecentRefresh);
  void updateRegistrationByHandle(uint32_t handle);
  void appEnterBackgroundImpl();
  void appBecomeActiveImpl();
  void clearNetworkAssociations(resip::TransportKey id);
  void removeDeferredTransport(uint32_t handle);
  void setProfileRegistered(uint32_t handle, bool registered);
  void addMasterProfileTransports();
  bool isInBackground() const { return mBackgroundSince != 0; }

  // --- Bookkeeping of the dialog sets (SIP processing thread) ---
  // Each object enters its map in its constructor and leaves it in its
  // destructor; a later object of the same handle takes the entry over.
  void registerRegistration(uint32_t handle, UserAgentRegistration* registration);
  void unregisterRegistration(uint32_t handle, UserAgentRegistration* registration);
  void registerSubscription(uint32_t handle, UserAgentClientSubscription* subscription);
  void unregisterSubscription(uint32_t handle);
  void registerPublication(uint32_t handle, UserAgentClientPublication* publication);
  void unregisterPublication(uint32_t handle);
  UserAgentRegistration* findRegistration(uint32_t handle) const;

  // --- Hooks for the module's subclass (SIP processing thread) ---
  // Outcomes of an account's REGISTER.
  virtual void onRegistrationSuccess(uint32_t handle, const resip::SipMessage& response) = 0;
  virtual void onRegistrationFailure(uint32_t handle, const resip::SipMessage& response) = 0;
  virtual void onRegistrationRemoved(uint32_t handle, const resip::SipMessage& response) = 0;
  // Once per transport the stack made; info is the stored record.
  virtual void onTransportCreated(resip::TransportKey id, int boundPort,
                                  const TransportInfo& info) = 0;
  // Applies the module's new account settings to the account's profile.
  virtual void accUpdate(uint32_t handle, std::unique_ptr<AccountUpdate> update,
                         const resip::Uri& outboundProxy) = 0;
  virtual void onApplicationTimeout(uint32_t timerId, int64_t durationMs, uint32_t seq);
  // A subscription was established (message opened it), got a new NOTIFY
  // body, or ended (statusCode 0 for a NOTIFY, 408 without an answer).
  virtual void onSubscriptionCreated(uint32_t handle, const resip::SipMessage& message);
  virtual void onSubscriptionNotify(uint32_t handle, const resip::Data& body);
  virtual void onSubscriptionTerminated(uint32_t handle, int statusCode, const resip::Data& reason);
  // Whether the shutdown removes registrations (REGISTER with expiry 0)
  // rather than leaving them to expire.
  virtual bool shouldUnregisterOnShutdown();

  // ClientRegistrationHandler
  void onSuccess(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  void onRemoved(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  int onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                     const resip::SipMessage& response) override;
  void onFailure(resip::ClientRegistrationHandle h, const resip::SipMessage& response) override;
  bool isAppInBackground(resip::ClientRegistrationHandle h) override;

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

  // DumShutdownHandler
  void onDumCanBeDeleted() override;

  // Postable: connection notices of the stack (ConnectionTerminated,
  // ConnectionCorrupted); anything else is only deleted.
  void post(std::unique_ptr<resip::Message> message) override;

 private:
  // Sends an initial REGISTER for the account through a new registration.
  void startRegistration(uint32_t handle, const std::shared_ptr<ConversationProfile>& profile);
  // The host hears of the failure; an ended registration's transport goes.
  void reportFailure(UserAgentRegistration& registration, const resip::SipMessage& response);
  void askSourceInterface(const std::shared_ptr<ConversationProfile>& profile, bool networkSwitch);
  void closeConnectionsThenUpdate(const std::shared_ptr<ConversationProfile>& profile);
  void refreshAfterSwitch(UserAgentRegistration& registration, uint32_t expires,
                          bool checkRecentRefresh);
  bool markForReAdd(TransportInfo& info, bool ipv4, bool ipv6) const;
  void requestTransportRemoval(resip::TransportKey id);
  void onConnectionTerminated(const resip::ConnectionTerminated& notice);
  void onConnectionCorrupted(resip::TransportKey key);
  void installHandlers();
  void loadTrustedRoots();
  template <typename Subscriber>
  void forEachProfileOnTransport(resip::TransportKey id, Subscriber visit) const;
  UserAgentRegistration* registrationOf(resip::ClientRegistrationHandle h) const;

  // SIP processing thread only, from here to mDeferredTransportRemovals.
  NetworkSwitchStage mNetworkSwitchStage = Done;
  std::set<resip::TransportKey> mPendingTransportRemovals;
  std::string mPendingDnsServers;
  // Numbers each switch that removes transports, so that a late overdue
  // notice of an earlier switch is ignored.
  uint32_t mSwitchSeq = 0;
  std::map<uint32_t, UserAgentClientSubscription*> mSubscriptions;  // not owned
  std::map<uint32_t, UserAgentClientPublication*> mPublications;    // not owned
  std::map<uint32_t, std::shared_ptr<ConversationProfile>> mConversationProfiles;
  std::map<resip::TransportKey, TransportInfo> mTransports;
  std::map<uint32_t, resip::TransportKey> mDeferredTransportRemovals;

  // Any thread.
  std::atomic<uint32_t> mNextProfileHandle{1};
  std::atomic<uint32_t> mNextParticipantHandle{201};
  std::atomic<uint32_t> mNextSubscriptionHandle{101};
  std::atomic<uint32_t> mNextPublicationHandle{301};
  std::atomic<uint32_t> mNextMessageId{701};
  std::atomic<uint32_t> mNextTransportId{51};

  // SIP processing thread only.
  uint32_t mDefaultOutgoingProfileHandle = 0;
  std::map<uint32_t, UserAgentRegistration*> mRegistrations;  // not owned
  std::set<resip::TransportKey> mCorruptedTransports;
  bool mTrustedRootsLoaded = false;
  // Monotonic milliseconds since the application went into the background;
  // 0 in the foreground.
  uint64_t mBackgroundSince = 0;

  ConversationManager& mConversationManager;
  const std::shared_ptr<UserAgentMasterProfile> mMasterProfile;
  // Destroyed in reverse: the stack thread, the dialog usage manager, the
  // stack (with the security store it took over), the interruptor, then the
  // poll group they use.
  std::unique_ptr<resip::FdPollGrp> mPollGroup;
  resip::EventThreadInterruptor mEventInterruptor;
  resip::SipStack mStack;
  resip::DialogUsageManager mDum;
  resip::EventStackThread mStackThread;
  // Written once (false to true) on the SIP processing thread; read by it
  // and by the host thread.
  std::atomic<bool> mDumShutdown{false};
  // Set by the first shutdown on the host thread; from then on posts are
  // dropped.
  std::atomic<bool> mShutdownRequested{false};
};

}  // namespace recon
