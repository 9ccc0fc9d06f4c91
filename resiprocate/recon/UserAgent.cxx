/*
 * Joins a SIP stack, its dialog usage manager (DUM) and the helpers for accounts, transports,
 * subscriptions and network switches behind one object. Calls such as addTransport() or
 * createSubscription() take a handle, post a command and return; the command runs later inside
 * process(), on the DUM's owner thread, where the helpers do the work. Lookups go to the helpers
 * directly, without a post. Shutdown works as a one-way gate: once it is requested, postCommand()
 * drops what comes, the remaining work gets a limited time to end, and onDumCanBeDeleted() marks
 * the end.
 */
#include "recon/UserAgent.hxx"

#include <utility>

#include "dum/ClientAuthManager.hxx"
#include "dum/KeepAliveManager.hxx"
#include "dum/MasterProfile.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgentAccounts.hxx"
#include "recon/UserAgentCmds.hxx"
#include "recon/UserAgentDialogSetFactory.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "recon/UserAgentServerAuthManager.hxx"
#include "recon/UserAgentSubscriptions.hxx"
#include "recon/UserAgentTransports.hxx"
#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/Security.hxx"
#include "stack/SipMessage.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/checks.h"

namespace recon {

namespace {

// Unanswered work of the orderly shutdown (an un-REGISTER to a silent
// registrar) is cut off after this.
constexpr int64_t kForceShutdownDelayMs = 1500;

}  // namespace

// The initializers build on one another: the stack needs the profile, the poll group and the
// interruptor, and the DUM needs the stack. Members are built in the order the class declares
// them, so that order must stay in step with this list. The profile is read through mMasterProfile
// because the parameter has already been moved from.
UserAgent::UserAgent(ConversationManager& conversationManager,
                     std::shared_ptr<UserAgentMasterProfile> masterProfile)
    : mConversationManager(conversationManager),
      mMasterProfile(std::move(masterProfile)),
      mPollGroup(resip::FdPollGrp::create()),
      mEventInterruptor(*mPollGroup),
      mStack(std::make_unique<resip::Security>(resip::Data(mMasterProfile->certPath)), *mPollGroup,
             &mEventInterruptor, parseDnsServers(mMasterProfile->dnsServers)),
      mDum(mStack),
      mStackThread(mStack, mEventInterruptor, *mPollGroup) {
  // The helpers must exist before installHandlers(), which gives the DUM raw pointers to two of
  // them.
  mAccounts = std::make_unique<UserAgentAccounts>(*this);
  mTransports = std::make_unique<UserAgentTransports>(*this);
  mNetworkSwitch = std::make_unique<UserAgentNetworkSwitch>(*this);
  mSubscriptions = std::make_unique<UserAgentSubscriptions>(*this);
  mConversationManager.setUserAgent(this);
  postMasterProfileTransports();
  mStack.setDnsSrvEnabled(mMasterProfile->dnsSrvEnabled);
  installHandlers();
}

// The body runs before any member is destroyed, so the conversation manager lets go of the user
// agent while it is still whole. The manager is held by reference and has to outlive this object.
UserAgent::~UserAgent() {
  mConversationManager.setUserAgent(nullptr);
}

// The conversation manager's handlers take what is not an account's own
// registration, subscription or publication; the subscriptions add
// themselves for the event packages they subscribe to or publish on first
// use.
void UserAgent::installHandlers() {
  mDum.setMasterProfile(mMasterProfile);
  mDum.setClientRegistrationHandler(mAccounts.get());
  mDum.registerForConnectionTermination(mNetworkSwitch.get());
  mDum.registerForConnectionCorrupted(mNetworkSwitch.get());
  mDum.setClientAuthManager(mConversationManager.makeClientAuthManager());
  mDum.setKeepAliveManager(std::make_unique<resip::KeepAliveManager>());
  mDum.setInviteSessionHandler(&mConversationManager);
  mDum.setDialogSetHandler(&mConversationManager);
  mDum.setRedirectHandler(&mConversationManager);
  mDum.addOutOfDialogHandler(resip::OPTIONS, &mConversationManager);
  mDum.addOutOfDialogHandler(resip::REFER, &mConversationManager);
  // A REFER sets up an implicit "refer" subscription that reports how the transfer goes. The
  // manager is registered for both roles, since a call can send a REFER as well as receive one.
  mDum.addClientSubscriptionHandler("refer", &mConversationManager);
  mDum.addServerSubscriptionHandler("refer", &mConversationManager);
  mDum.setServerPagerMessageHandler(&mConversationManager);
  mDum.setClientPagerMessageHandler(&mConversationManager);
  mDum.addOutOfDialogHandler(resip::NOTIFY, &mConversationManager);
  mDum.setAppDialogSetFactory(std::make_unique<UserAgentDialogSetFactory>(mConversationManager));
  if (mMasterProfile->serverAuthEnabled) {
    mDum.setServerAuthManager(std::make_shared<UserAgentServerAuthManager>(*this));
  }
}

// The transports are made on the SIP processing thread, as every other
// transport is: there the subclass's onTransportCreated exists to hear of
// them, which it does not while this constructor runs.
void UserAgent::postMasterProfileTransports() {
  // The ids that addTransport() returns are not kept here.
  for (const TransportInfo& info : mMasterProfile->transports()) {
    addTransport(info);
  }
}

// --- Lifecycle ---

void UserAgent::startStackThread() {
  mStackThread.run();
}

// shutdown() only asks the thread to end and join() waits until it has; the other way round, the
// wait would come before the request.
void UserAgent::stopStackThread() {
  mStackThread.shutdown();
  mStackThread.join();
}

// The flag is a static of the stack's security class, so it holds for every user agent in the
// process, not just this one.
void UserAgent::setTlsVerifyServer(bool verify) {
  resip::BaseSecurity::tlsVerifyServer = verify;
}

void UserAgent::shutdown() {
  // The exchange lets one caller through, even when several threads ask at once; later calls
  // return without effect.
  if (mDumShutdown || mShutdownRequested.exchange(true)) {
    return;
  }
  // Posted straight to the DUM: postCommand() would drop this command, because the flag it tests
  // has just been set.
  mDum.post(std::make_unique<UserAgentShutdownCmd>(*this));
}

// Posted commands run inside this call, so it has to be called again and again, also after
// shutdown() until onDumCanBeDeleted() has come.
void UserAgent::process(int timeoutMs) {
  mDum.process(timeoutMs);
}

// The DUM is told first, with this object as the handler that hears when it is done; then
// subscriptions, registrations and conversations are asked to end. None of this waits for the
// peers' answers, which arrive through later process() calls.
void UserAgent::shutdownImpl() {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  mDum.shutdown(this);
  mSubscriptions->endSubscriptions();
  mAccounts->endRegistrations(shouldUnregisterOnShutdown());
  mConversationManager.shutdown();
  // Goes to the stack directly for the same reason as in shutdown(): postCommand() no longer
  // accepts anything. The timer is set whether or not any work is left to wait for.
  mStack.postMS(UserAgentForceShutdownCmd(*this), kForceShutdownDelayMs, &mDum);
}

void UserAgent::forceShutdownImpl() {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  mDum.forceShutdown(this);
}

// From here on shutdown() returns at its first test.
void UserAgent::onDumCanBeDeleted() {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  mDumShutdown = true;
}

bool UserAgent::shouldUnregisterOnShutdown() {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  return true;
}

// --- Posting ---

void UserAgent::postCommand(std::unique_ptr<resip::DumCommand> command, int64_t delayMs) {
  // Callers are not told of the drop: addTransport() or createSubscription() still returns a
  // handle then, but nothing will ever be made for it.
  if (mShutdownRequested) {
    InfoLog(<< "Shutting down, command dropped:" << command->brief());
    return;
  }
  // Zero and negative delays take the direct way, which needs no clone.
  if (delayMs <= 0) {
    mDum.post(std::move(command));
    return;
  }
  // The timer path takes a message by reference rather than by ownership, so a clone is handed
  // over and freed on return, as is the original. A command whose clone() gives null can be posted
  // at once but not delayed. The delay has to fit an unsigned.
  const std::unique_ptr<resip::Message> copy(command->clone());
  VLTO_CHECK(copy != nullptr) << "a delayed command needs a copy: " << command->brief();
  mStack.postMS(static_cast<const resip::ApplicationMessage&>(*copy),
                static_cast<unsigned>(delayMs), &mDum);
}

// The duration is used twice: as a value carried in the command beside the id and sequence number,
// and as the delay. A duration of 0 is posted without a timer.
void UserAgent::startApplicationTimer(uint32_t timerId, int64_t durationMs, uint32_t seq) {
  postCommand(std::make_unique<UserAgentTimeout>(*this, timerId, durationMs, seq), durationMs);
}

// Does nothing but check the thread.
void UserAgent::onApplicationTimeout(uint32_t, int64_t, uint32_t) {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
}

// --- Accounts ---

uint32_t UserAgent::addConversationProfile(std::shared_ptr<ConversationProfile> profile,
                                           bool makeDefault) {
  // The handle is valid as a name at once, while the account comes only when the command runs. A
  // later call from the same thread with this handle is queued behind the command, so it need not
  // wait for the account.
  const uint32_t handle = getNewConversationProfileHandle();
  postCommand(
      std::make_unique<AddConversationProfileCmd>(*this, handle, std::move(profile), makeDefault));
  return handle;
}

// The update's ownership passes to the command; if the command is dropped during shutdown, the
// update is destroyed with it.
void UserAgent::updateConversationProfile(uint32_t handle, std::unique_ptr<AccountUpdate> update,
                                          const resip::Uri& outboundProxy) {
  postCommand(std::make_unique<UpdateConversationProfileCmd>(*this, handle, std::move(update),
                                                             outboundProxy));
}

void UserAgent::updateRegistration(uint32_t handle, uint32_t expires) {
  postCommand(std::make_unique<UpdateRegistrationCmd>(*this, handle, expires));
}

void UserAgent::destroyConversationProfile(uint32_t handle, bool removeTransport) {
  postCommand(std::make_unique<DestroyConversationProfileCmd>(*this, handle, removeTransport));
}

void UserAgent::setDefaultOutgoingConversationProfile(uint32_t handle) {
  postCommand(std::make_unique<SetDefaultOutgoingConversationProfileCmd>(*this, handle));
}

void UserAgent::updateRegOverrideHost(uint32_t handle) {
  postCommand(std::make_unique<UpdateRegOverrideHostCmd>(*this, handle));
}

// Acts on the accounts at once, where updateRegistration() only queues the change; it therefore
// belongs on the SIP processing thread.
void UserAgent::updateRegistrationImpl(uint32_t handle, uint32_t expires) {
  mAccounts->updateRegistrationImpl(handle, expires);
}

// The shared pointer keeps the profile alive for the caller even if the account is destroyed
// meanwhile. A profile whose add command is still queued is not there yet.
std::shared_ptr<ConversationProfile> UserAgent::getConversationProfile(uint32_t handle) const {
  return mAccounts->getConversationProfile(handle);
}

std::shared_ptr<ConversationProfile> UserAgent::getDefaultOutgoingConversationProfile() const {
  return mAccounts->getDefaultOutgoingConversationProfile();
}

std::shared_ptr<ConversationProfile> UserAgent::getIncomingConversationProfile(
    const resip::SipMessage& request) const {
  return mAccounts->getIncomingConversationProfile(request);
}

// --- Transports ---

void UserAgent::tryBindPort(TransportInfo& info) {
  // Uses no state of this user agent; the result is left in the caller's info, which is why it is
  // not const.
  UserAgentTransports::tryBindPort(info);
}

// The info is only read, so a port picked while binding never shows in the caller's object; it is
// found through findTransport() with the returned id after the command has run.
resip::TransportKey UserAgent::addTransport(const TransportInfo& info) {
  const resip::TransportKey id = getNewTransportId();
  postCommand(std::make_unique<AddTransportCmd>(*this, id, info));
  return id;
}

// The pointer leads into the helper's own record, so it must not be kept beyond the life of the
// transport's account.
const TransportInfo* UserAgent::findTransport(resip::TransportKey id) const {
  return mTransports->findTransport(id);
}

// --- Subscriptions and publications ---

uint32_t UserAgent::createSubscription(const resip::NameAddr& target, uint32_t profileHandle,
                                       const resip::Data& eventType, const resip::Mime& mimeType,
                                       uint32_t subscriptionTime, const resip::Data& body) {
  // Taken before the post because the command carries it. When the caller is on another thread,
  // the subscription's callbacks may run before this call has returned the handle.
  const uint32_t handle = getNewSubscriptionHandle();
  postCommand(std::make_unique<CreateSubscriptionCmd>(*this, handle, target, profileHandle,
                                                      eventType, mimeType, subscriptionTime, body));
  return handle;
}

void UserAgent::destroySubscription(uint32_t handle) {
  postCommand(std::make_unique<DestroySubscriptionCmd>(*this, handle));
}

uint32_t UserAgent::createPublication(const resip::Data& eventType, const resip::NameAddr& target,
                                      const resip::Data& status, uint32_t publicationTime,
                                      const resip::Mime& mimeType) {
  const uint32_t handle = getNewPublicationHandle();
  // The command takes status before eventType, unlike this method. Both are resip::Data, so
  // swapping them would still compile.
  postCommand(std::make_unique<CreatePublicationCmd>(*this, handle, status, eventType, target,
                                                     publicationTime, mimeType));
  return handle;
}

void UserAgent::destroyPublication(uint32_t handle) {
  postCommand(std::make_unique<DestroyPublicationCmd>(*this, handle));
}

// This and the next two callbacks do nothing here beyond checking that they come on the DUM's
// owner thread.
void UserAgent::onSubscriptionCreated(uint32_t, const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
}

void UserAgent::onSubscriptionNotify(uint32_t, const resip::Data&) {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
}

void UserAgent::onSubscriptionTerminated(uint32_t, int, const resip::Data&) {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
}

// --- Network ---

void UserAgent::makeNetworksSwitch(const std::string& dnsServers, bool ipv4, bool ipv6) {
  postCommand(std::make_unique<MakeNetworksSwitchCmd>(*this, dnsServers, ipv4, ipv6));
}

// Queued like the network switch itself, so a loss reported before a switch by the same thread is
// also handled before it.
void UserAgent::setNetworkLostFlag() {
  postCommand(std::make_unique<SetNetworkLostFlagCmd>(*this));
}

void UserAgent::appEnterBackground() {
  postCommand(std::make_unique<AppEnterBackgroundCmd>(*this));
}

void UserAgent::appBecomeActive() {
  postCommand(std::make_unique<AppBecomeActiveCmd>(*this));
}

// Gives the stage reached so far; a switch still waiting in the queue does not show in it.
NetworkSwitchStage UserAgent::networkSwitchStage() const {
  return mNetworkSwitch->networkSwitchStage();
}

// --- DNS ---

void UserAgent::clearDnsCache() {
  // Unlike the network calls above, this is not posted: the caller must already be on the DUM's
  // owner thread. The same holds for logDnsCache().
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  mStack.clearDnsCache();
}

void UserAgent::logDnsCache() {
  VLTO_DCHECK_RUN_ON(&mDum.ownerThread());
  mStack.logDnsCache();
}

// Reads a list of name/address entries separated by commas, with optional brackets, and ignores
// the names. "[a/X,/Y]" becomes "a/X,/Y": the slash at 1 and the comma at 3 give "X", the search
// goes on at 4, and the slash there with no further comma gives "Y". The constructor calls this
// while members are still being built, so it works from its argument alone.
std::vector<resip::GenericIPAddress> UserAgent::parseDnsServers(const std::string& input) {
  std::vector<resip::GenericIPAddress> servers;
  // Anything shorter cannot hold a slash and an address; the test also keeps front() off an empty
  // string.
  if (input.size() < 2) {
    return servers;
  }
  std::string text = input;
  if (text.front() == '[') {
    text.erase(0, 1);
  }
  if (!text.empty() && text.back() == ']') {
    text.pop_back();
  }
  size_t position = 0;
  while (true) {
    // An entry without a slash is passed over, since the search runs on into the next one: "a,b/X"
    // gives just "X". Without any slash the list stays empty.
    const size_t slash = text.find('/', position);
    if (slash == std::string::npos) {
      break;
    }
    const size_t comma = text.find(',', slash);
    const std::string address =
        text.substr(slash + 1, comma == std::string::npos ? std::string::npos : comma - slash - 1);
    const resip::Data addressText(address);
    // Whatever is not an IPv6 address is tried as IPv4, malformed text included.
    const resip::IpVersion version =
        resip::DnsUtil::isIpV6Address(addressText) ? resip::V6 : resip::V4;
    // An entry that throws is logged and left out, and the loop goes on with the next, so one bad
    // server does not cost the others.
    try {
      servers.push_back(resip::Tuple(addressText, 0, version).toGenericIPAddress());
    } catch (const resip::BaseException& e) {
      WarningLog(<< "DNS server '" << addressText << "' skipped: " << e);
    }
    if (comma == std::string::npos) {
      break;
    }
    position = comma + 1;
  }
  return servers;
}

}  // namespace recon
