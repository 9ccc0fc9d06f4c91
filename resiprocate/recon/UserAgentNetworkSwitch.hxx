#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "dum/Postable.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class ConnectionTerminated;
}

namespace recon {

class ConversationProfile;
class UserAgent;
class UserAgentRegistration;

// Where a network switch stands (there is no 4).
enum NetworkSwitchStage : int32_t {
  NetworksLost = 0,
  RemovingTransports = 1,
  ReloadingDns = 2,
  DeterminingSrcInterface = 3,
  Done = 5,
};

// The user agent's part of a network change: transports whose IP version
// no longer fits are removed and added again, the DNS servers reloaded,
// each account's source address found anew, then its registration
// refreshed (stream connections closed first when the address changed) and
// its calls renegotiated. Closed connections and failing UDP sockets reach
// the same machinery as the dialog usage manager's listener of connection
// notices, and the application's background state (which holds refreshes
// back) is kept here.
//
// Threads: made and deleted by the user agent on the host thread while the
// SIP processing thread does not run; every operation runs on the SIP
// processing thread (the dialog usage manager's, checked in debug builds).
class UserAgentNetworkSwitch : public resip::Postable {
 public:
  // userAgent (not owned) owns this object and outlives it.
  explicit UserAgentNetworkSwitch(UserAgent& userAgent);
  UserAgentNetworkSwitch(const UserAgentNetworkSwitch&) = delete;
  UserAgentNetworkSwitch& operator=(const UserAgentNetworkSwitch&) = delete;

  NetworkSwitchStage networkSwitchStage() const;
  bool isInBackground() const;

  // --- The user agent's network commands ---
  void makeNetworksSwitchImpl(const std::string& dnsServers, bool ipv4, bool ipv6);
  void setNetworkLostFlagImpl();
  void appEnterBackgroundImpl();
  void appBecomeActiveImpl();

  // --- Completions and timers of the switch ---
  // The stack removed a transport this side asked to remove.
  void handleRemoveTransport(resip::TransportKey id);
  void onTransportRemovalOverdue(uint32_t switchSeq);
  // The stack reloaded the DNS servers: each account's source interface is
  // asked for, again after a second with scheduleRetry.
  void determineSrcInterfaceImpl(bool scheduleRetry);
  void retryDetermineSrcInterfaceImpl();
  // Asks the stack for the account's source interface; the answer comes
  // back to handleDetermineSrcInterface (only when the server is reachable).
  void askSourceInterface(const std::shared_ptr<ConversationProfile>& profile, bool networkSwitch);
  void handleDetermineSrcInterface(const std::shared_ptr<ConversationProfile>& profile,
                                   const std::string& address, bool networkSwitch);
  // The account's registration and calls after its transport or address
  // changed.
  void updateRegistrationAfterTransportsSwitch(const std::shared_ptr<ConversationProfile>& profile,
                                               bool sameAddress, bool checkRecentRefresh);
  // The same by account id, once the account's stream connections closed.
  void updateRegistrationByHandle(uint32_t handle);

  // Postable: connection notices of the stack (ConnectionTerminated,
  // ConnectionCorrupted), on the SIP processing thread; anything else is
  // only deleted.
  void post(std::unique_ptr<resip::Message> message) override;

 private:
  void reloadDnsServers(const std::string& dnsServers) VLTO_RUN_ON(mSipThread);
  // A transport shared by several accounts is removed once.
  void requestTransportRemoval(resip::TransportKey id) VLTO_RUN_ON(mSipThread);
  void clearNetworkAssociations(resip::TransportKey id) VLTO_RUN_ON(mSipThread);
  void closeConnectionsThenUpdate(const std::shared_ptr<ConversationProfile>& profile)
      VLTO_RUN_ON(mSipThread);
  void refreshAfterSwitch(UserAgentRegistration& registration, uint32_t expires,
                          bool checkRecentRefresh) VLTO_RUN_ON(mSipThread);
  void onConnectionTerminated(const resip::ConnectionTerminated& notice) VLTO_RUN_ON(mSipThread);
  void onConnectionCorrupted(resip::TransportKey key) VLTO_RUN_ON(mSipThread);

  UserAgent& mUserAgent;
  const vlto_rtc::ThreadChecker& mSipThread;
  NetworkSwitchStage mNetworkSwitchStage VLTO_GUARDED_BY(mSipThread) = Done;
  // Removals requested and not completed yet.
  std::set<resip::TransportKey> mPendingTransportRemovals VLTO_GUARDED_BY(mSipThread);
  // The DNS servers to reload once those removals completed.
  std::string mPendingDnsServers VLTO_GUARDED_BY(mSipThread);
  // Numbers each switch that removes transports, so that a late overdue
  // notice of an earlier switch is ignored.
  uint32_t mSwitchSeq VLTO_GUARDED_BY(mSipThread) = 0;
  // Transports whose UDP socket the stack reported as failing.
  std::set<resip::TransportKey> mCorruptedTransports VLTO_GUARDED_BY(mSipThread);
  // Monotonic milliseconds since the application went into the background;
  // 0 in the foreground.
  uint64_t mBackgroundSince VLTO_GUARDED_BY(mSipThread) = 0;
};

}  // namespace recon
