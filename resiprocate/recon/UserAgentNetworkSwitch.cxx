// The user agent's part of a network change: transports whose IP version no
// longer fits are removed and added again, the DNS servers reloaded, each
// account's source address found anew, then its registration refreshed
// (stream connections closed first when the address changed) and its calls
// renegotiated. Closed connections and failing UDP sockets reach the same
// machinery. All of it runs on the SIP processing thread.

#include <algorithm>
#include <utility>

#include "dum/KeepAliveManager.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentCmds.hxx"
#include "recon/UserAgentRegistration.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"

namespace recon {

namespace {

constexpr int64_t kSourceInterfaceRetryMs = 1000;
// A removal completes on the stack thread's next pass; one that has not
// after this no longer holds the switch up.
constexpr int64_t kTransportRemovalOverdueMs = 5000;
// A registration refreshed this recently, or an application back from the
// background this soon, needs no new REGISTER.
constexpr uint64_t kRecentMs = 4999;

}  // namespace

// --- Entry points (any thread) ---

void UserAgent::makeNetworksSwitch(const std::string& dnsServers, bool ipv4, bool ipv6) {
  postCommand(std::make_unique<MakeNetworksSwitchCmd>(*this, dnsServers, ipv4, ipv6));
}

void UserAgent::setNetworkLostFlag() {
  postCommand(std::make_unique<SetNetworkLostFlagCmd>(*this));
}

void UserAgent::appEnterBackground() {
  postCommand(std::make_unique<AppEnterBackgroundCmd>(*this));
}

void UserAgent::appBecomeActive() {
  postCommand(std::make_unique<AppBecomeActiveCmd>(*this));
}

// --- The switch ---

void UserAgent::setNetworkLostFlagImpl() {
  InfoLog(<< "networksLost");
  mNetworkSwitchStage = NetworksLost;
}

void UserAgent::makeNetworksSwitchImpl(const std::string& dnsServers, bool ipv4, bool ipv6) {
  InfoLog(<< "!!! makeNetworksSwitch v4:" << ipv4 << " v6:" << ipv6);
  mBackgroundSince = 0;
  bool removing = false;
  for (auto& [id, info] : mTransports) {
    clearNetworkAssociations(id);
    if (markForReAdd(info, ipv4, ipv6)) {
      requestTransportRemoval(id);
      removing = true;
    }
  }
  if (!removing) {
    reloadDnsServers(dnsServers);
    return;
  }
  mNetworkSwitchStage = RemovingTransports;
  mPendingDnsServers = dnsServers;
  postCommand(std::make_unique<TransportRemovalOverdueCmd>(*this, ++mSwitchSeq),
              kTransportRemovalOverdueMs);
}

// Whether the transport's IP version no longer fits; the version it is to
// get is noted in the record.
bool UserAgent::markForReAdd(TransportInfo& info, bool ipv4, bool ipv6) const {
  if (ipv4) {
    if (info.ipVersion == resip::V4) {
      return false;
    }
    info.reAddIpVersion = ipv6 && info.preferIPv6 ? resip::V6 : resip::V4;
  } else {
    if (ipv6 && info.ipVersion == resip::V6) {
      return false;
    }
    info.reAddIpVersion = resip::V6;
  }
  info.reAddPending = true;
  return true;
}

// A transport shared by several accounts is removed once.
void UserAgent::requestTransportRemoval(resip::TransportKey id) {
  if (!mPendingTransportRemovals.insert(id).second) {
    return;
  }
  removeTransportImpl(id);
}

void UserAgent::handleRemoveTransport(resip::TransportKey id) {
  InfoLog(<< "handleRemoveTransport: " << id << " pendingDns: " << mPendingDnsServers.size());
  const auto found = mTransports.find(id);
  if (found != mTransports.end() && found->second.reAddPending) {
    TransportInfo info = found->second;
    info.reAddPending = false;
    info.ipVersion = info.reAddIpVersion;
    found->second = info;
    addTransportImpl(id, info);
  }
  mPendingTransportRemovals.erase(id);
  if (!mPendingDnsServers.empty()) {
    if (mPendingTransportRemovals.empty()) {
      reloadDnsServers(std::exchange(mPendingDnsServers, std::string()));
    }
    return;
  }
  forEachProfileOnTransport(id, [this](const std::shared_ptr<ConversationProfile>& profile) {
    updateRegistrationAfterTransportsSwitch(profile, true, true);
  });
}

void UserAgent::onTransportRemovalOverdue(uint32_t switchSeq) {
  if (switchSeq != mSwitchSeq || mNetworkSwitchStage != RemovingTransports ||
      mPendingTransportRemovals.empty()) {
    return;
  }
  WarningLog(<< "Transport removals not completed in time: " << mPendingTransportRemovals.size());
  mPendingTransportRemovals.clear();
  if (!mPendingDnsServers.empty()) {
    reloadDnsServers(std::exchange(mPendingDnsServers, std::string()));
  }
}

// The completion handler posts itself back once the stack has reloaded.
void UserAgent::reloadDnsServers(const std::string& dnsServers) {
  mNetworkSwitchStage = ReloadingDns;
  mStack.reloadDnsServers(new ReloadDnsAsyncHandlerCmd(*this), parseDnsServers(dnsServers));
}

void UserAgent::determineSrcInterfaceImpl(bool scheduleRetry) {
  InfoLog(<< "determineSourceInterface after reloadDns");
  mNetworkSwitchStage = DeterminingSrcInterface;
  for (const auto& [handle, profile] : mConversationProfiles) {
    askSourceInterface(profile, true);
  }
  if (scheduleRetry) {
    postCommand(std::make_unique<RetryDetermineSrcInterfaceCmd>(*this), kSourceInterfaceRetryMs);
  }
}

void UserAgent::retryDetermineSrcInterfaceImpl() {
  if (mNetworkSwitchStage != DeterminingSrcInterface) {
    return;
  }
  InfoLog(<< "retryDetermineSrcInterfaceImpl. State:" << mNetworkSwitchStage);
  determineSrcInterfaceImpl(false);
}

// The stack answers only when the account's server can be reached.
void UserAgent::askSourceInterface(const std::shared_ptr<ConversationProfile>& profile,
                                   bool networkSwitch) {
  mStack.determineSourceInterface(
      std::make_unique<UserAgentDetermineSrcInterfaceCmd>(*this, profile, networkSwitch));
}

void UserAgent::handleDetermineSrcInterface(const std::shared_ptr<ConversationProfile>& profile,
                                            const std::string& address, bool networkSwitch) {
  const bool sameAddress = address == profile->preferredLocalIp;
  InfoLog(<< "handleDetermineSrcInterface: " << address << " isSame:" << sameAddress
          << " netSwitchMode:" << networkSwitch);
  mNetworkSwitchStage = Done;
  profile->preferredLocalIp = address;
  if (networkSwitch) {
    updateRegistrationAfterTransportsSwitch(profile, sameAddress, false);
  }
}

// --- Accounts after a switch ---

void UserAgent::updateRegistrationAfterTransportsSwitch(
    const std::shared_ptr<ConversationProfile>& profile, bool sameAddress,
    bool checkRecentRefresh) {
  const uint32_t accId = profile->accId();
  DebugLog(<< "Update registration after transports switch accId:" << accId);
  const uint32_t expires = profile->getDefaultRegistrationTime();
  UserAgentRegistration* registration = findRegistration(accId);
  // Stream connections from the old address are stale: they are closed
  // first, and the completion comes back here with the same address.
  const bool staleConnections = !profile->udpTransport && !sameAddress;
  if (expires != 0 && registration != nullptr) {
    if (staleConnections) {
      closeConnectionsThenUpdate(profile);
      return;
    }
    refreshAfterSwitch(*registration, expires, checkRecentRefresh);
    mConversationManager.doRenegotiateCallsAfterPreferredAddrResolved(accId);
    return;
  }
  if (!mConversationManager.hasCallsOnAccount(accId)) {
    DebugLog(<< "Account not registered and doesn't have calls, skip");
    return;
  }
  if (staleConnections) {
    closeConnectionsThenUpdate(profile);
    return;
  }
  mConversationManager.doRenegotiateCallsAfterPreferredAddrResolved(accId);
}

// A registration that never succeeded counts as refreshed long ago.
void UserAgent::refreshAfterSwitch(UserAgentRegistration& registration, uint32_t expires,
                                   bool checkRecentRefresh) {
  const uint64_t lastSuccess = registration.lastSuccessMs();
  const uint64_t elapsed = resip::Timer::getTimeMs() - lastSuccess;
  if (checkRecentRefresh && lastSuccess != 0 && elapsed <= kRecentMs) {
    InfoLog(<< "Skip registration, it has been successfully refreshed " << elapsed << "ms ago");
    return;
  }
  registration.forceRefresh(false, expires, true);
}

void UserAgent::closeConnectionsThenUpdate(const std::shared_ptr<ConversationProfile>& profile) {
  mStack.closeTcpConnTransport(profile->transportId,
                               std::make_unique<UserAgentCloseTcpConnTransportCmd>(
                                   *this, profile->transportId, profile->accId()));
}

void UserAgent::updateRegistrationByHandle(uint32_t handle) {
  if (std::shared_ptr<ConversationProfile> profile = getConversationProfile(handle)) {
    updateRegistrationAfterTransportsSwitch(profile, true, false);
  }
}

void UserAgent::clearNetworkAssociations(resip::TransportKey id) {
  forEachProfileOnTransport(id, [this](const std::shared_ptr<ConversationProfile>& profile) {
    if (UserAgentRegistration* registration = findRegistration(profile->accId())) {
      registration->clearNetworkAssociation();
    }
  });
}

template <typename Visitor>
void UserAgent::forEachProfileOnTransport(resip::TransportKey id, Visitor visit) const {
  for (const auto& [handle, profile] : mConversationProfiles) {
    if (profile->transportId == id) {
      visit(profile);
    }
  }
}

// --- Connection notices ---

void UserAgent::post(std::unique_ptr<resip::Message> message) {
  if (const auto* terminated = dynamic_cast<const resip::ConnectionTerminated*>(message.get())) {
    onConnectionTerminated(*terminated);
  } else if (const auto* corrupted =
                 dynamic_cast<const resip::ConnectionCorrupted*>(message.get())) {
    onConnectionCorrupted(corrupted->getTransportKey());
  }
}

// Only the registrations whose transport the connection belonged to are
// refreshed; a registration that failed or was removed refuses.
void UserAgent::onConnectionTerminated(const resip::ConnectionTerminated& notice) {
  const bool refresh = mNetworkSwitchStage == Done && mBackgroundSince == 0;
  const resip::TransportKey key = notice.getFlow().getTransportKey();
  InfoLog(<< "ConnectionTerminated seen for flow:" << notice.getFlow() << " transpKey:" << key
          << " refresh:" << refresh << " stage:" << mNetworkSwitchStage
          << " bg:" << mBackgroundSince);
  if (!refresh) {
    return;
  }
  forEachProfileOnTransport(key, [this](const std::shared_ptr<ConversationProfile>& profile) {
    if (UserAgentRegistration* registration = findRegistration(profile->accId())) {
      registration->forceRefresh(true, 0, false);
    }
  });
}

void UserAgent::onConnectionCorrupted(resip::TransportKey key) {
  InfoLog(<< "ConnCorrupted transpKey:" << key);
  mCorruptedTransports.insert(key);
  if (mBackgroundSince == 0) {
    appBecomeActiveImpl();
  }
}

// --- Background ---

void UserAgent::appEnterBackgroundImpl() {
  // Never 0, which means the foreground.
  mBackgroundSince = std::max<uint64_t>(resip::Timer::getTimeMs(), 1);
  if (resip::KeepAliveManager* keepAlive = mDum.getKeepAliveManager()) {
    keepAlive->setBackgroundSince(mBackgroundSince);
  }
  InfoLog(<< "Enter background: " << mBackgroundSince);
}

// Failing UDP transports are made anew; every other account refreshes
// (unless it did so a moment ago). A corrupted transport is forgotten once
// its re-creation is asked for.
void UserAgent::appBecomeActiveImpl() {
  const bool wasInBackground = mBackgroundSince != 0;
  const uint64_t elapsed = wasInBackground ? resip::Timer::getTimeMs() - mBackgroundSince : 0;
  mBackgroundSince = 0;
  if (resip::KeepAliveManager* keepAlive = mDum.getKeepAliveManager()) {
    keepAlive->setBackgroundSince(0);
  }
  const bool skip = wasInBackground && elapsed <= kRecentMs;
  InfoLog(<< "Time in background: " << elapsed << "ms"
          << " skipRegRefresh:" << skip);
  if (skip) {
    return;
  }
  for (const auto& [handle, profile] : mConversationProfiles) {
    const resip::TransportKey id = profile->transportId;
    clearNetworkAssociations(id);
    const auto transport = mTransports.find(id);
    if (mCorruptedTransports.count(id) != 0 && profile->udpTransport &&
        transport != mTransports.end()) {
      transport->second.reAddPending = true;
      transport->second.reAddIpVersion = transport->second.ipVersion;
      mCorruptedTransports.erase(id);
      requestTransportRemoval(id);
    } else if (mPendingTransportRemovals.count(id) == 0) {
      updateRegistrationAfterTransportsSwitch(profile, true, true);
    }
  }
}

}  // namespace recon
