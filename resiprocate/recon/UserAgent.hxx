#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dum/DialogUsageManager.hxx"
#include "dum/DumShutdownHandler.hxx"
#include "recon/TransportInfo.hxx"
#include "recon/UserAgentNetworkSwitch.hxx"
#include "rutil/FdPollGrp.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/EventThreadInterruptor.hxx"
#include "stack/GenericIPAddress.hxx"
#include "stack/SipStack.hxx"

namespace resip {
class DumCommand;
class Mime;
class NameAddr;
class SipMessage;
class Uri;
}  // namespace resip

namespace recon {

class ConversationManager;
class ConversationProfile;
class UserAgentAccounts;
class UserAgentMasterProfile;
class UserAgentSubscriptions;
class UserAgentTransports;

// The module's new settings of an account, opaque to the user agent: only
// the subclass's accUpdate reads them.
class AccountUpdate {
 public:
  virtual ~AccountUpdate() = default;
};

// The SIP side of the system: owns the TLS security store, the poll group,
// the SIP stack, the dialog usage manager and the stack thread, and the
// pieces that do the SIP work, each on the SIP processing thread: the
// accounts and their registrations (UserAgentAccounts), the transports
// (UserAgentTransports), the network switch (UserAgentNetworkSwitch) and
// the client subscriptions and publications (UserAgentSubscriptions). Its
// own operations start and stop the threads, post the host's requests to
// the SIP processing thread as commands, draw ids, and hand the pieces'
// outcomes to the module through the hooks below.
//
// Threads: the constructor, the thread control, shutdown and the destructor
// run on the host thread that initialises or uninitialises, while the SIP
// processing thread does not run. The posting operations, the id counters and
// getUserAgentMasterProfile may be called from any thread: they only draw an
// atomic id and hand a command to the dialog usage manager's queue. Everything
// else (every ...Impl operation, the queries, the hooks and the pieces)
// belongs to the SIP processing thread, which runs process in a loop until
// isDumDeletable; none of it takes a lock. That thread is the dialog usage
// manager's: its checker (bound by the first check) is the one every piece
// checks in debug builds.
class UserAgent : public resip::DumShutdownHandler {
 public:
  // Builds the stack, the dialog usage manager (with the conversation
  // manager's handlers and the pieces') and the stack thread, and posts the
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
  void updateRegOverrideHost(uint32_t handle);

  // --- Transports ---
  // Host thread, synchronous: moves a TCP or TLS port past ports in use.
  static void tryBindPort(TransportInfo& info);
  // Any thread: the transport id at once; the transport exists once the
  // posted command has run, and onTransportCreated tells its port.
  resip::TransportKey addTransport(const TransportInfo& info);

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

  // --- Queries ---
  // Any thread.
  std::shared_ptr<UserAgentMasterProfile> getUserAgentMasterProfile() const {
    return mMasterProfile;
  }
  resip::DialogUsageManager& getDialogUsageManager() { return mDum; }
  resip::SipStack& getSipStack() { return mStack; }
  ConversationManager& getConversationManager() { return mConversationManager; }
  // "[/a, /b]" or "/a,/b" -> name servers; a text without a slash gives none.
  static std::vector<resip::GenericIPAddress> parseDnsServers(const std::string& text);
  // SIP processing thread from here on; the account queries are the
  // accounts' (UserAgentAccounts).
  std::shared_ptr<ConversationProfile> getConversationProfile(uint32_t handle) const;
  // Null (logged) when there is no account.
  std::shared_ptr<ConversationProfile> getDefaultOutgoingConversationProfile() const;
  // The account an incoming request is for: by registered Contact, then by
  // To address, else the default outgoing account.
  virtual std::shared_ptr<ConversationProfile> getIncomingConversationProfile(
      const resip::SipMessage& request) const;
  NetworkSwitchStage networkSwitchStage() const;
  const TransportInfo* findTransport(resip::TransportKey id) const;
  void clearDnsCache();
  void logDnsCache();

  // --- The pieces (SIP processing thread) ---
  UserAgentAccounts& accounts() { return *mAccounts; }
  UserAgentTransports& transports() { return *mTransports; }
  UserAgentNetworkSwitch& networkSwitch() { return *mNetworkSwitch; }
  UserAgentSubscriptions& subscriptions() { return *mSubscriptions; }

  // --- Work on the SIP processing thread (run by the commands) ---
  void shutdownImpl();
  void forceShutdownImpl();
  // The account's registration with expires (the accounts' own).
  void updateRegistrationImpl(uint32_t handle, uint32_t expires);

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

  // DumShutdownHandler
  void onDumCanBeDeleted() override;

 private:
  void installHandlers();
  void postMasterProfileTransports();

  // Any thread.
  std::atomic<uint32_t> mNextProfileHandle{1};
  std::atomic<uint32_t> mNextParticipantHandle{201};
  std::atomic<uint32_t> mNextSubscriptionHandle{101};
  std::atomic<uint32_t> mNextPublicationHandle{301};
  std::atomic<uint32_t> mNextMessageId{701};
  std::atomic<uint32_t> mNextTransportId{51};

  ConversationManager& mConversationManager;
  const std::shared_ptr<UserAgentMasterProfile> mMasterProfile;
  // Made once the dialog usage manager exists; deleted after it, as its
  // dialog sets and listener lists point at them until then.
  std::unique_ptr<UserAgentAccounts> mAccounts;
  std::unique_ptr<UserAgentTransports> mTransports;
  std::unique_ptr<UserAgentNetworkSwitch> mNetworkSwitch;
  std::unique_ptr<UserAgentSubscriptions> mSubscriptions;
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
