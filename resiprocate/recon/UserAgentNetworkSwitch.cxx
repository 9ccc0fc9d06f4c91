/*
 * Runs a network change as a chain of short steps on the SIP thread, each handing work to the
 * stack and resuming when it completes. makeNetworksSwitchImpl starts it, removal completions or
 * the overdue timer lead on to the DNS reload, determineSrcInterfaceImpl asks for addresses, and
 * the answers end in updateRegistrationAfterTransportsSwitch. mNetworkSwitchStage tells late
 * timers and connection notices whether they still matter, while mPendingTransportRemovals and
 * mPendingDnsServers together decide when the reload may start. Corrupted sockets use the same
 * removal path but do not set mPendingDnsServers, so on their own they skip the DNS steps.
 */
#include "recon/UserAgentNetworkSwitch.hxx"

#include <algorithm>
#include <utility>

#include "dum/DialogUsageManager.hxx"
#include "dum/KeepAliveManager.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentAccounts.hxx"
#include "recon/UserAgentCmds.hxx"
#include "recon/UserAgentRegistration.hxx"
#include "recon/UserAgentTransports.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/SipStack.hxx"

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

// The thread checker is borrowed by reference from the dialog usage manager, which therefore has
// to exist before this object and stay alive as long as it is used.
UserAgentNetworkSwitch::UserAgentNetworkSwitch(UserAgent& userAgent)
    : mUserAgent(userAgent), mSipThread(userAgent.getDialogUsageManager().ownerThread()) {}

NetworkSwitchStage UserAgentNetworkSwitch::networkSwitchStage() const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  return mNetworkSwitchStage;
}

bool UserAgentNetworkSwitch::isInBackground() const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  return mBackgroundSince != 0;
}

// --- The switch ---

void UserAgentNetworkSwitch::setNetworkLostFlagImpl() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "networksLost");
  // Any stage other than Done makes onConnectionTerminated drop its notice, so connections that
  // die with the network cause no refresh attempts while it is away.
  mNetworkSwitchStage = NetworksLost;
}

void UserAgentNetworkSwitch::makeNetworksSwitchImpl(const std::string& dnsServers, bool ipv4,
                                                    bool ipv6) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "!!! makeNetworksSwitch v4:" << ipv4 << " v6:" << ipv6);
  // A switch counts as being in the foreground, so connection notices are acted on again once the
  // stage is back at Done.
  mBackgroundSince = 0;
  UserAgentTransports& transports = mUserAgent.transports();
  bool removing = false;
  for (const resip::TransportKey id : transports.transportIds()) {
    // Done for kept transports too, since the old network association of their registrations no
    // longer holds after the change.
    clearNetworkAssociations(id);
    if (transports.markForReAdd(id, ipv4, ipv6)) {
      requestTransportRemoval(id);
      // Set even when the removal was already pending from an earlier request, because the DNS
      // reload has to wait for that one as well.
      removing = true;
    }
  }
  if (!removing) {
    reloadDnsServers(dnsServers);
    return;
  }
  mNetworkSwitchStage = RemovingTransports;
  mPendingDnsServers = dnsServers;
  // The number is raised before it is stored in the command, so the newest command is the one that
  // matches mSwitchSeq when it fires.
  mUserAgent.postCommand(std::make_unique<TransportRemovalOverdueCmd>(mUserAgent, ++mSwitchSeq),
                         kTransportRemovalOverdueMs);
}

// The id stays in the pending set until handleRemoveTransport erases it or the overdue timer
// clears the set; until then a second request for the same id does nothing.
void UserAgentNetworkSwitch::requestTransportRemoval(resip::TransportKey id) {
  if (!mPendingTransportRemovals.insert(id).second) {
    return;
  }
  mUserAgent.transports().removeTransportImpl(id);
}

void UserAgentNetworkSwitch::handleRemoveTransport(resip::TransportKey id) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "handleRemoveTransport: " << id << " pendingDns: " << mPendingDnsServers.size());
  // Re-adding is asked for first, so the DNS reload or the registration updates below start only
  // after the transport has been dealt with.
  mUserAgent.transports().reAddIfMarked(id);
  mPendingTransportRemovals.erase(id);
  if (!mPendingDnsServers.empty()) {
    // With two transports being removed, the first completion leaves one id pending and returns,
    // and the second empties the set and starts the reload. The exchange leaves mPendingDnsServers
    // empty, so a later completion cannot start the same reload twice.
    if (mPendingTransportRemovals.empty()) {
      reloadDnsServers(std::exchange(mPendingDnsServers, std::string()));
    }
    return;
  }
  // Reached when no DNS reload is waiting, as after a corrupted UDP transport was replaced. The
  // address is taken as unchanged, and an account that registered within the last few seconds is
  // not refreshed again.
  mUserAgent.accounts().forEachProfileOnTransport(
      id, [this](const std::shared_ptr<ConversationProfile>& profile) {
        updateRegistrationAfterTransportsSwitch(profile, true, true);
      });
}

void UserAgentNetworkSwitch::onTransportRemovalOverdue(uint32_t switchSeq) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // If switch 1 is followed by switch 2 within five seconds, the notice carrying 1 finds
  // mSwitchSeq at 2 and returns. The other two tests cover a switch that has already moved on or
  // has nothing left to wait for.
  if (switchSeq != mSwitchSeq || mNetworkSwitchStage != RemovingTransports ||
      mPendingTransportRemovals.empty()) {
    return;
  }
  WarningLog(<< "Transport removals not completed in time: " << mPendingTransportRemovals.size());
  // Forgetting the ids only ends the waiting. A removal that completes later still reaches
  // handleRemoveTransport, which re-adds the transport if it is marked and then updates the
  // accounts on it.
  mPendingTransportRemovals.clear();
  if (!mPendingDnsServers.empty()) {
    reloadDnsServers(std::exchange(mPendingDnsServers, std::string()));
  }
}

// The completion handler posts itself back once the stack has reloaded.
void UserAgentNetworkSwitch::reloadDnsServers(const std::string& dnsServers) {
  mNetworkSwitchStage = ReloadingDns;
  mUserAgent.getSipStack().reloadDnsServers(new ReloadDnsAsyncHandlerCmd(mUserAgent),
                                            UserAgent::parseDnsServers(dnsServers));
}

void UserAgentNetworkSwitch::determineSrcInterfaceImpl(bool scheduleRetry) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "determineSourceInterface after reloadDns");
  mNetworkSwitchStage = DeterminingSrcInterface;
  mUserAgent.accounts().forEachProfile([this](const std::shared_ptr<ConversationProfile>& profile) {
    askSourceInterface(profile, true);
  });
  // The retry calls this method with false, so one reload leads to at most one repeat and not to
  // an endless series of them.
  if (scheduleRetry) {
    mUserAgent.postCommand(std::make_unique<RetryDetermineSrcInterfaceCmd>(mUserAgent),
                           kSourceInterfaceRetryMs);
  }
}

void UserAgentNetworkSwitch::retryDetermineSrcInterfaceImpl() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // One answer from any account moves the stage to Done, so the repeat happens only if no answer
  // at all came within the second, or a newer switch has reached this same stage.
  if (mNetworkSwitchStage != DeterminingSrcInterface) {
    return;
  }
  InfoLog(<< "retryDetermineSrcInterfaceImpl. State:" << mNetworkSwitchStage);
  determineSrcInterfaceImpl(false);
}

void UserAgentNetworkSwitch::askSourceInterface(const std::shared_ptr<ConversationProfile>& profile,
                                                bool networkSwitch) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mUserAgent.getSipStack().determineSourceInterface(
      std::make_unique<UserAgentDetermineSrcInterfaceCmd>(mUserAgent, profile, networkSwitch));
}

// The answer names the profile it was asked for: an account removed (or
// replaced) while the stack looked learns nothing from it, though the
// answer still ends the stage.
void UserAgentNetworkSwitch::handleDetermineSrcInterface(
    const std::shared_ptr<ConversationProfile>& profile, const std::string& address,
    bool networkSwitch) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const bool sameAddress = address == profile->preferredLocalIp;
  InfoLog(<< "handleDetermineSrcInterface: " << address << " isSame:" << sameAddress
          << " netSwitchMode:" << networkSwitch);
  mNetworkSwitchStage = Done;
  if (mUserAgent.accounts().getConversationProfile(profile->accId()) != profile) {
    InfoLog(<< "handleDetermineSrcInterface: account " << profile->accId() << " is gone");
    return;
  }
  profile->preferredLocalIp = address;
  // Without networkSwitch the answer only records the address; registration and calls are left as
  // they are.
  if (networkSwitch) {
    updateRegistrationAfterTransportsSwitch(profile, sameAddress, false);
  }
}

// --- Accounts after a switch ---

void UserAgentNetworkSwitch::updateRegistrationAfterTransportsSwitch(
    const std::shared_ptr<ConversationProfile>& profile, bool sameAddress,
    bool checkRecentRefresh) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const uint32_t accId = profile->accId();
  DebugLog(<< "Update registration after transports switch accId:" << accId);
  // Zero stands for an account that does not register, which then matters here only if it has
  // calls.
  const uint32_t expires = profile->getDefaultRegistrationTime();
  UserAgentRegistration* registration = mUserAgent.accounts().findRegistration(accId);
  ConversationManager& conversationManager = mUserAgent.getConversationManager();
  // Stream connections from the old address are stale: they are closed
  // first, and the completion comes back here with the same address.
  const bool staleConnections = !profile->udpTransport && !sameAddress;
  // For a TCP account whose address changed, this closes the connections and returns; the
  // completion calls again with sameAddress true, and that pass refreshes and renegotiates. A UDP
  // account, or one with the same address, does both in the first pass. The refresh is requested
  // before the calls are renegotiated.
  if (expires != 0 && registration != nullptr) {
    if (staleConnections) {
      closeConnectionsThenUpdate(profile);
      return;
    }
    refreshAfterSwitch(*registration, expires, checkRecentRefresh);
    conversationManager.doRenegotiateCallsAfterPreferredAddrResolved(accId);
    return;
  }
  // With no registration to refresh and no call to move to the new address, closing connections
  // would gain nothing.
  if (!conversationManager.hasCallsOnAccount(accId)) {
    DebugLog(<< "Account not registered and doesn't have calls, skip");
    return;
  }
  if (staleConnections) {
    closeConnectionsThenUpdate(profile);
    return;
  }
  conversationManager.doRenegotiateCallsAfterPreferredAddrResolved(accId);
}

// A registration that never succeeded counts as refreshed long ago.
void UserAgentNetworkSwitch::refreshAfterSwitch(UserAgentRegistration& registration,
                                                uint32_t expires, bool checkRecentRefresh) {
  const uint64_t lastSuccess = registration.lastSuccessMs();
  const uint64_t elapsed = resip::Timer::getTimeMs() - lastSuccess;
  // A success 4999 ms ago is skipped and one 5000 ms ago is refreshed. The zero test matters
  // because a clock that has itself only just started could make a registration that never
  // succeeded look recent.
  if (checkRecentRefresh && lastSuccess != 0 && elapsed <= kRecentMs) {
    InfoLog(<< "Skip registration, it has been successfully refreshed " << elapsed << "ms ago");
    return;
  }
  // Passing false for connectionTerminated means an earlier failure does not block the refresh, so
  // an account that failed on the old network gets a new attempt on this one.
  registration.forceRefresh(false, expires, true);
}

void UserAgentNetworkSwitch::closeConnectionsThenUpdate(
    const std::shared_ptr<ConversationProfile>& profile) {
  // The command carries the account id, not the profile, so the account is looked up afresh when
  // the close completes.
  mUserAgent.getSipStack().closeTcpConnTransport(
      profile->transportId, std::make_unique<UserAgentCloseTcpConnTransportCmd>(
                                mUserAgent, profile->transportId, profile->accId()));
}

void UserAgentNetworkSwitch::updateRegistrationByHandle(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (std::shared_ptr<ConversationProfile> profile =
          mUserAgent.accounts().getConversationProfile(handle)) {
    // sameAddress has to be true here, or a stream account would close its connections again and
    // never reach the refresh. The recent-refresh test is off because a success just before the
    // close belongs to the old connection.
    updateRegistrationAfterTransportsSwitch(profile, true, false);
  }
}

void UserAgentNetworkSwitch::clearNetworkAssociations(resip::TransportKey id) {
  UserAgentAccounts& accounts = mUserAgent.accounts();
  accounts.forEachProfileOnTransport(
      id, [&accounts](const std::shared_ptr<ConversationProfile>& profile) {
        // An account without a registration object yields null and is passed over.
        if (UserAgentRegistration* registration = accounts.findRegistration(profile->accId())) {
          registration->clearNetworkAssociation();
        }
      });
}

// --- Connection notices ---

void UserAgentNetworkSwitch::post(std::unique_ptr<resip::Message> message) {
  // The message is owned by this call and freed on return, so the handlers must not keep
  // references into it.
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (const auto* terminated = dynamic_cast<const resip::ConnectionTerminated*>(message.get())) {
    onConnectionTerminated(*terminated);
  } else if (const auto* corrupted =
                 dynamic_cast<const resip::ConnectionCorrupted*>(message.get())) {
    onConnectionCorrupted(corrupted->getTransportKey());
  }
}

// Only the registrations whose transport the connection belonged to are
// refreshed; a registration that failed or was removed refuses.
void UserAgentNetworkSwitch::onConnectionTerminated(const resip::ConnectionTerminated& notice) {
  // A notice that arrives during a switch or in the background is dropped, not queued.
  const bool refresh = mNetworkSwitchStage == Done && mBackgroundSince == 0;
  const resip::TransportKey key = notice.getFlow().getTransportKey();
  InfoLog(<< "ConnectionTerminated seen for flow:" << notice.getFlow() << " transpKey:" << key
          << " refresh:" << refresh << " stage:" << mNetworkSwitchStage
          << " bg:" << mBackgroundSince);
  if (!refresh) {
    return;
  }
  UserAgentAccounts& accounts = mUserAgent.accounts();
  accounts.forEachProfileOnTransport(
      key, [&accounts](const std::shared_ptr<ConversationProfile>& profile) {
        if (UserAgentRegistration* registration = accounts.findRegistration(profile->accId())) {
          // The first argument makes forceRefresh refuse unless the last outcome was a success,
          // and lets onRequestRetry ask for one immediate retry.
          registration->forceRefresh(true, 0, false);
        }
      });
}

void UserAgentNetworkSwitch::onConnectionCorrupted(resip::TransportKey key) {
  InfoLog(<< "ConnCorrupted transpKey:" << key);
  mCorruptedTransports.insert(key);
  // In the background the id just waits in the set. In the foreground the call below goes through
  // all accounts, not only those on this transport.
  if (mBackgroundSince == 0) {
    appBecomeActiveImpl();
  }
}

// --- Background ---

void UserAgentNetworkSwitch::appEnterBackgroundImpl() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // Never 0, which means the foreground.
  mBackgroundSince = std::max<uint64_t>(resip::Timer::getTimeMs(), 1);
  // There may be no keep-alive manager; the background state is then kept only here.
  if (resip::KeepAliveManager* keepAlive =
          mUserAgent.getDialogUsageManager().getKeepAliveManager()) {
    keepAlive->setBackgroundSince(mBackgroundSince);
  }
  InfoLog(<< "Enter background: " << mBackgroundSince);
}

// Failing UDP transports are made anew; every other account refreshes
// (unless it did so a moment ago). A corrupted transport is forgotten once
// its re-creation is asked for.
void UserAgentNetworkSwitch::appBecomeActiveImpl() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // Read before the reset below, since the elapsed time is worked out from the same field.
  const bool wasInBackground = mBackgroundSince != 0;
  const uint64_t elapsed = wasInBackground ? resip::Timer::getTimeMs() - mBackgroundSince : 0;
  mBackgroundSince = 0;
  if (resip::KeepAliveManager* keepAlive =
          mUserAgent.getDialogUsageManager().getKeepAliveManager()) {
    keepAlive->setBackgroundSince(0);
  }
  // Three seconds in the background skip the refresh and eight do not. A call from
  // onConnectionCorrupted in the foreground has an elapsed time of 0 but is not skipped, because
  // wasInBackground is false.
  const bool skip = wasInBackground && elapsed <= kRecentMs;
  InfoLog(<< "Time in background: " << elapsed << "ms"
          << " skipRegRefresh:" << skip);
  if (skip) {
    return;
  }
  UserAgentTransports& transports = mUserAgent.transports();
  mUserAgent.accounts().forEachProfile(
      [this, &transports](const std::shared_ptr<ConversationProfile>& profile) {
        // The lambda uses members guarded by mSipThread, and its body is a function of its own, so
        // the thread is asserted again here.
        VLTO_DCHECK_RUN_ON(&mSipThread);
        const resip::TransportKey id = profile->transportId;
        clearNetworkAssociations(id);
        if (mCorruptedTransports.count(id) != 0 && profile->udpTransport &&
            transports.findTransport(id) != nullptr) {
          // The mark must be set before the removal is requested, because reAddIfMarked looks for
          // it on completion. If two accounts share transport 7, the first marks and removes it,
          // and the second finds 7 pending and does nothing; handleRemoveTransport then takes care
          // of both.
          transports.markForReAddAsIs(id);
          mCorruptedTransports.erase(id);
          requestTransportRemoval(id);
        } else if (mPendingTransportRemovals.count(id) == 0) {
          updateRegistrationAfterTransportsSwitch(profile, true, true);
        }
      });
}

}  // namespace recon
