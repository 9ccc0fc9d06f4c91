#include "recon/UserAgent.hxx"

#include <utility>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientPublication.hxx"
#include "dum/ClientRegistration.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/KeepAliveManager.hxx"
#include "dum/MasterProfile.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgentClientPublication.hxx"
#include "recon/UserAgentClientSubscription.hxx"
#include "recon/UserAgentCmds.hxx"
#include "recon/UserAgentDialogSetFactory.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "recon/UserAgentRegistration.hxx"
#include "recon/UserAgentServerAuthManager.hxx"
#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/GenericContents.hxx"
#include "stack/Security.hxx"
#include "stack/SipMessage.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/checks.h"

namespace recon {

namespace {

// Unanswered work of the orderly shutdown (an un-REGISTER to a silent
// registrar) is cut off after this.
constexpr int64_t kForceShutdownDelayMs = 1500;

const resip::Mime kPidf("application", "pidf+xml");

}  // namespace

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
  mConversationManager.setUserAgent(this);
  addMasterProfileTransports();
  mStack.setDnsSrvEnabled(mMasterProfile->dnsSrvEnabled);
  installHandlers();
}

UserAgent::~UserAgent() {
  mConversationManager.setUserAgent(nullptr);
}

// The conversation manager's handlers take what is not an account's own
// registration, subscription or publication; the user agent adds itself for
// the event packages it subscribes to or publishes on first use.
void UserAgent::installHandlers() {
  mDum.setMasterProfile(mMasterProfile);
  mDum.setClientRegistrationHandler(this);
  mDum.registerForConnectionTermination(this);
  mDum.registerForConnectionCorrupted(this);
  mDum.setClientAuthManager(mConversationManager.makeClientAuthManager());
  mDum.setKeepAliveManager(std::make_unique<resip::KeepAliveManager>());
  mDum.setInviteSessionHandler(&mConversationManager);
  mDum.setDialogSetHandler(&mConversationManager);
  mDum.setRedirectHandler(&mConversationManager);
  mDum.addOutOfDialogHandler(resip::OPTIONS, &mConversationManager);
  mDum.addOutOfDialogHandler(resip::REFER, &mConversationManager);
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

// --- Lifecycle ---

void UserAgent::startStackThread() {
  mStackThread.run();
}

void UserAgent::stopStackThread() {
  mStackThread.shutdown();
  mStackThread.join();
}

void UserAgent::setTlsVerifyServer(bool verify) {
  resip::BaseSecurity::tlsVerifyServer = verify;
}

void UserAgent::shutdown() {
  if (mDumShutdown || mShutdownRequested.exchange(true)) {
    return;
  }
  mDum.post(std::make_unique<UserAgentShutdownCmd>(*this));
}

void UserAgent::process(int timeoutMs) {
  mDum.process(timeoutMs);
}

// Subscriptions and registrations are ended from copies: ending one may
// take it out of its map.
void UserAgent::shutdownImpl() {
  mDum.shutdown(this);
  const auto subscriptions = mSubscriptions;
  for (const auto& [handle, subscription] : subscriptions) {
    subscription->end();
  }
  const auto registrations = mRegistrations;
  for (const auto& [handle, registration] : registrations) {
    if (shouldUnregisterOnShutdown()) {
      registration->end();
    } else {
      registration->stopRegistering();
    }
  }
  mConversationManager.shutdown();
  mStack.postMS(UserAgentForceShutdownCmd(*this), kForceShutdownDelayMs, &mDum);
}

void UserAgent::forceShutdownImpl() {
  mDum.forceShutdown(this);
}

void UserAgent::onDumCanBeDeleted() {
  mDumShutdown = true;
}

bool UserAgent::shouldUnregisterOnShutdown() {
  return true;
}

// --- Posting ---

void UserAgent::postCommand(std::unique_ptr<resip::DumCommand> command, int64_t delayMs) {
  if (mShutdownRequested) {
    InfoLog(<< "Shutting down, command dropped:" << command->brief());
    return;
  }
  if (delayMs <= 0) {
    mDum.post(std::move(command));
    return;
  }
  const std::unique_ptr<resip::Message> copy(command->clone());
  VLTO_CHECK(copy != nullptr) << "a delayed command needs a copy: " << command->brief();
  mStack.postMS(static_cast<const resip::ApplicationMessage&>(*copy),
                static_cast<unsigned>(delayMs), &mDum);
}

void UserAgent::startApplicationTimer(uint32_t timerId, int64_t durationMs, uint32_t seq) {
  postCommand(std::make_unique<UserAgentTimeout>(*this, timerId, durationMs, seq), durationMs);
}

void UserAgent::onApplicationTimeout(uint32_t, int64_t, uint32_t) {}

// --- Accounts ---

uint32_t UserAgent::addConversationProfile(std::shared_ptr<ConversationProfile> profile,
                                           bool makeDefault) {
  const uint32_t handle = getNewConversationProfileHandle();
  postCommand(
      std::make_unique<AddConversationProfileCmd>(*this, handle, std::move(profile), makeDefault));
  return handle;
}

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

// A transport that the stack could not make has no record: the account's
// requests then leave through whichever transport fits.
void UserAgent::addConversationProfileImpl(uint32_t handle,
                                           std::shared_ptr<ConversationProfile> profile,
                                           bool makeDefault) {
  mConversationProfiles[handle] = profile;
  profile->setAccId(handle);
  const TransportInfo* transport = findTransport(profile->transportId);
  profile->setFixedTransportPort(transport != nullptr ? transport->boundPort : 0);
  askSourceInterface(profile, false);
  if (makeDefault || mDefaultOutgoingProfileHandle == 0) {
    mDefaultOutgoingProfileHandle = handle;
  }
  if (profile->getDefaultRegistrationTime() != 0) {
    startRegistration(handle, profile);
  }
}

void UserAgent::startRegistration(uint32_t handle,
                                  const std::shared_ptr<ConversationProfile>& profile) {
  auto* registration = new UserAgentRegistration(*this, mDum, handle);
  mDum.send(mDum.makeRegistration(profile->getDefaultFrom(), profile, registration));
}

void UserAgent::setDefaultOutgoingConversationProfileImpl(uint32_t handle) {
  mDefaultOutgoingProfileHandle = handle;
}

// One REGISTER usage per account: a register while the first REGISTER is
// under way refreshes once that one is answered, and a register after an
// unregister (whose registration is ended) starts a new registration.
void UserAgent::updateRegistrationImpl(uint32_t handle, uint32_t expires) {
  const std::shared_ptr<ConversationProfile> profile = getConversationProfile(handle);
  if (profile != nullptr) {
    profile->setDefaultRegistrationTime(expires);
  }
  UserAgentRegistration* registration = findRegistration(handle);
  if (expires == 0) {
    if (registration != nullptr) {
      registration->end();
    }
    return;
  }
  if (registration != nullptr && !registration->isEnded()) {
    if (registration->isPending()) {
      registration->refreshOnFirstSuccess(expires);
      return;
    }
    if (registration->forceRefresh(false, expires, false)) {
      return;
    }
  }
  if (profile != nullptr) {
    startRegistration(handle, profile);
  }
}

void UserAgent::destroyConversationProfileImpl(uint32_t handle, bool removeTransport) {
  UserAgentRegistration* registration = findRegistration(handle);
  if (registration != nullptr) {
    registration->end();
  }
  const std::shared_ptr<ConversationProfile> profile = getConversationProfile(handle);
  if (profile != nullptr && removeTransport) {
    // The transport must outlive the un-REGISTER.
    if (registration != nullptr && profile->registered) {
      mDeferredTransportRemovals[handle] = profile->transportId;
    } else {
      mStack.removeTransport(profile->transportId);
    }
  }
  mConversationProfiles.erase(handle);
  if (handle == mDefaultOutgoingProfileHandle) {
    mDefaultOutgoingProfileHandle =
        mConversationProfiles.empty() ? 0 : mConversationProfiles.begin()->first;
  }
}

void UserAgent::removeDeferredTransport(uint32_t handle) {
  const auto deferred = mDeferredTransportRemovals.find(handle);
  if (deferred == mDeferredTransportRemovals.end()) {
    return;
  }
  mStack.removeTransport(deferred->second);
  mDeferredTransportRemovals.erase(deferred);
}

void UserAgent::setProfileRegistered(uint32_t handle, bool registered) {
  if (std::shared_ptr<ConversationProfile> profile = getConversationProfile(handle)) {
    profile->registered = registered;
  }
}

std::shared_ptr<ConversationProfile> UserAgent::getConversationProfile(uint32_t handle) const {
  const auto found = mConversationProfiles.find(handle);
  return found != mConversationProfiles.end() ? found->second : nullptr;
}

std::shared_ptr<ConversationProfile> UserAgent::getDefaultOutgoingConversationProfile() const {
  if (mDefaultOutgoingProfileHandle == 0) {
    ErrLog(<< "getDefaultOutgoingConversationProfile: something is wrong - no profiles to return");
    return nullptr;
  }
  return getConversationProfile(mDefaultOutgoingProfileHandle);
}

namespace {

bool contactMatches(const resip::Uri& contact, const resip::Uri& requestUri) {
  if (contact.exists(resip::p_rinstance) && requestUri.exists(resip::p_rinstance)) {
    return contact.param(resip::p_rinstance) == requestUri.param(resip::p_rinstance);
  }
  return contact.aorEqual(requestUri);
}

}  // namespace

std::shared_ptr<ConversationProfile> UserAgent::getIncomingConversationProfile(
    const resip::SipMessage& request) const {
  const resip::Uri& requestUri = request.header(resip::h_RequestLine).uri();
  for (const auto& [handle, registration] : mRegistrations) {
    for (const resip::NameAddr& contact : registration->getContactAddresses()) {
      const bool matched = contactMatches(contact.uri(), requestUri);
      std::shared_ptr<ConversationProfile> profile =
          matched ? getConversationProfile(handle) : nullptr;
      InfoLog(<< "getIncomingConversationProfile: comparing requestUri=" << requestUri
              << " to contactUri=" << contact.uri()
              << (!matched  ? " - no match"
                  : profile ? " - MATCHED!"
                            : " - matched, but conversation profile not found"));
      if (profile != nullptr) {
        return profile;
      }
    }
  }
  const resip::Data toAor = request.header(resip::h_To).uri().getAor();
  for (const auto& [handle, profile] : mConversationProfiles) {
    const resip::Data fromAor = profile->getDefaultFrom().uri().getAor();
    const bool matched = isEqualNoCase(toAor, fromAor);
    InfoLog(<< "getIncomingConversationProfile: comparing toAor=" << toAor
            << " to defaultFromAor=" << fromAor << (matched ? " - MATCHED!" : " - no match"));
    if (matched) {
      return profile;
    }
  }
  InfoLog(<< "getIncomingConversationProfile: no matching profile found, falling back to default "
             "outgoing profile");
  return getDefaultOutgoingConversationProfile();
}

// --- Transports ---

void UserAgent::tryBindPort(TransportInfo& info) {
  resip::SipStack::tryBindPort(info.protocol, info.port, info.ipVersion,
                               resip::Data(info.ipInterface), resip::Data(info.sipDomainName),
                               info.transportFlags);
}

resip::TransportKey UserAgent::addTransport(const TransportInfo& info) {
  const resip::TransportKey id = getNewTransportId();
  postCommand(std::make_unique<AddTransportCmd>(*this, id, info));
  return id;
}

void UserAgent::removeTransport(resip::TransportKey key) {
  postCommand(std::make_unique<RemoveTransportCmd>(*this, key));
}

void UserAgent::addMasterProfileTransports() {
  for (const TransportInfo& info : mMasterProfile->transports()) {
    addTransportImpl(getNewTransportId(), info);
  }
}

const TransportInfo* UserAgent::findTransport(resip::TransportKey id) const {
  const auto found = mTransports.find(id);
  return found != mTransports.end() ? &found->second : nullptr;
}

namespace {

void loadTlsMaterial(resip::BaseSecurity& security, const TransportInfo& info) {
  const resip::Data domain(info.sipDomainName);
  if (!info.certificateFile.empty()) {
    const resip::Data pem = resip::Security::readIntoData(resip::Data(info.certificateFile));
    if (!domain.empty()) {
      security.addDomainCertPEM(domain, pem);
    } else {
      security.addRootCertPEM(pem);
    }
  }
  if (!info.privateKeyFile.empty()) {
    security.addDomainPrivateKeyPEM(domain,
                                    resip::Security::readIntoData(resip::Data(info.privateKeyFile)),
                                    resip::Data(info.privateKeyPassPhrase));
  }
}

}  // namespace

void UserAgent::addTransportImpl(resip::TransportKey id, const TransportInfo& info) {
  InfoLog(<< "addTransportImpl: " << resip::toData(info.protocol) << "/"
          << (info.ipVersion == resip::V6 ? "V6" : "V4") << " port:" << info.port << " key:" << id);
  try {
    if (resip::isSecure(info.protocol)) {
      loadTrustedRoots();
      loadTlsMaterial(*mStack.getSecurity(), info);
    }
    const int port = info.port == -1 ? info.boundPort : info.port;
    resip::Transport* transport = mStack.addTransport(
        info.protocol, port, info.ipVersion, resip::SipStack::StunEnabled,
        resip::Data(info.ipInterface), resip::Data(info.sipDomainName),
        resip::Data(info.privateKeyPassPhrase),
        static_cast<resip::BaseSecurity::SSLType>(info.sslType), info.transportFlags,
        resip::Data(info.certificateFile), resip::Data(info.privateKeyFile),
        static_cast<resip::BaseSecurity::TlsClientVerificationMode>(info.clientVerificationMode),
        info.useEmailAsSip, id);
    if (transport == nullptr) {
      return;
    }
    if (info.receiveBufferSize > 0) {
      transport->setRcvBufLen(info.receiveBufferSize);
    }
    transport->setBindListenPortFirstOnly(info.bindListenPortFirstOnly);
    TransportInfo& stored = mTransports[id];
    stored = info;
    stored.boundPort = transport->port();
    onTransportCreated(id, stored.boundPort, stored);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Caught: " << e);
    WarningLog(<< "Failed to add " << resip::toData(info.protocol) << " transport on "
               << info.port);
  }
}

// Reading the system's CA store takes a good part of a second: only a TLS
// transport needs it, so the first one reads it.
void UserAgent::loadTrustedRoots() {
  if (mTrustedRootsLoaded) {
    return;
  }
  mTrustedRootsLoaded = true;
  static_cast<resip::Security*>(mStack.getSecurity())->preload();
}

void UserAgent::removeTransportImpl(resip::TransportKey key) {
  try {
    mStack.removeTransport(key, std::make_unique<UserAgentRemoveTransportCmd>(*this, key));
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Failed to remove transp:" << key << " Caught: " << e);
  }
}

// --- Subscriptions ---

uint32_t UserAgent::createSubscription(const resip::NameAddr& target, uint32_t profileHandle,
                                       const resip::Data& eventType, const resip::Mime& mimeType,
                                       uint32_t subscriptionTime, const resip::Data& body) {
  const uint32_t handle = getNewSubscriptionHandle();
  postCommand(std::make_unique<CreateSubscriptionCmd>(*this, handle, target, profileHandle,
                                                      eventType, mimeType, subscriptionTime, body));
  return handle;
}

void UserAgent::destroySubscription(uint32_t handle) {
  postCommand(std::make_unique<DestroySubscriptionCmd>(*this, handle));
}

// An account that is gone by now ends the subscription before it starts, so
// that whoever asked for it hears of its end.
void UserAgent::createSubscriptionImpl(uint32_t handle, const resip::NameAddr& target,
                                       uint32_t profileHandle, const resip::Data& eventType,
                                       const resip::Mime& mimeType, uint32_t subscriptionTime,
                                       const resip::Data& body) {
  const std::shared_ptr<ConversationProfile> profile = getConversationProfile(profileHandle);
  if (profile == nullptr) {
    WarningLog(<< "createSubscription: no account " << profileHandle << " for " << handle);
    onSubscriptionTerminated(handle, 0, "Terminated");
    return;
  }
  if (mDum.getClientSubscriptionHandler(eventType) == nullptr) {
    mDum.addClientSubscriptionHandler(eventType, this);
  }
  if (!mMasterProfile->isMimeTypeSupported(resip::NOTIFY, mimeType)) {
    mMasterProfile->addSupportedMimeType(resip::NOTIFY, mimeType);
  }
  auto* subscription = new UserAgentClientSubscription(*this, mDum, handle);
  std::shared_ptr<resip::SipMessage> subscribe =
      mDum.makeSubscription(target, profile, eventType, subscriptionTime, mimeType, subscription);
  if (!body.empty()) {
    subscribe->setContents(std::make_unique<resip::GenericContents>(body, mimeType));
  }
  mDum.send(std::move(subscribe));
}

void UserAgent::destroySubscriptionImpl(uint32_t handle) {
  const auto found = mSubscriptions.find(handle);
  if (found != mSubscriptions.end()) {
    found->second->end();
  }
}

void UserAgent::registerSubscription(uint32_t handle, UserAgentClientSubscription* subscription) {
  mSubscriptions[handle] = subscription;
}

void UserAgent::unregisterSubscription(uint32_t handle) {
  mSubscriptions.erase(handle);
}

void UserAgent::onSubscriptionCreated(uint32_t, const resip::SipMessage&) {}

void UserAgent::onSubscriptionNotify(uint32_t, const resip::Data&) {}

void UserAgent::onSubscriptionTerminated(uint32_t, int, const resip::Data&) {}

namespace {

UserAgentClientSubscription* subscriptionOf(resip::ClientSubscriptionHandle h) {
  return dynamic_cast<UserAgentClientSubscription*>(h->getAppDialogSet().get());
}

}  // namespace

void UserAgent::onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                                bool outOfOrder) {
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdatePending(h, notify, outOfOrder);
  }
}

void UserAgent::onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                               bool outOfOrder) {
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdateActive(h, notify, outOfOrder);
  }
}

void UserAgent::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                  const resip::SipMessage& notify, bool outOfOrder) {
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdateExtension(h, notify, outOfOrder);
  }
}

void UserAgent::onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg) {
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onTerminated(h, msg);
  }
}

void UserAgent::onNewSubscription(resip::ClientSubscriptionHandle h,
                                  const resip::SipMessage& notify) {
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onNewSubscription(h, notify);
  }
}

int UserAgent::onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                              const resip::SipMessage& msg) {
  UserAgentClientSubscription* subscription = subscriptionOf(h);
  return subscription != nullptr ? subscription->onRequestRetry(h, retrySeconds, msg) : -1;
}

// --- Publications ---

uint32_t UserAgent::createPublication(const resip::Data& eventType, const resip::NameAddr& target,
                                      const resip::Data& status, uint32_t publicationTime,
                                      const resip::Mime& mimeType) {
  const uint32_t handle = getNewPublicationHandle();
  postCommand(std::make_unique<CreatePublicationCmd>(*this, handle, status, eventType, target,
                                                     publicationTime, mimeType));
  return handle;
}

void UserAgent::destroyPublication(uint32_t handle) {
  postCommand(std::make_unique<DestroyPublicationCmd>(*this, handle));
}

// The profile and the document are checked before the publication object
// exists, so that nothing is left behind when either is missing.
void UserAgent::createPublicationImpl(uint32_t handle, const resip::Data& status,
                                      const resip::Data& eventType, const resip::NameAddr& target,
                                      uint32_t publicationTime) {
  const std::shared_ptr<ConversationProfile> profile = getDefaultOutgoingConversationProfile();
  if (profile == nullptr) {
    return;
  }
  const resip::Data document =
      UserAgentClientPublication::makePresenceDocument(status, target.uri());
  if (document.empty()) {
    ErrLog(<< "createPublication: status '" << status << "' cannot name an activity, " << handle
           << " not published");
    return;
  }
  DebugLog(<< "generated final gPidf : \n" << document);
  if (mDum.getClientPublicationHandler(eventType) == nullptr) {
    mDum.addClientPublicationHandler(eventType, this);
  }
  auto* publication = new UserAgentClientPublication(*this, mDum, handle);
  const resip::GenericContents body(document, kPidf);
  mDum.send(mDum.makePublication(target, profile, body, eventType, publicationTime, publication));
}

void UserAgent::destroyPublicationImpl(uint32_t handle) {
  const auto found = mPublications.find(handle);
  if (found != mPublications.end()) {
    found->second->end();
  }
}

void UserAgent::registerPublication(uint32_t handle, UserAgentClientPublication* publication) {
  mPublications[handle] = publication;
}

void UserAgent::unregisterPublication(uint32_t handle) {
  mPublications.erase(handle);
}

namespace {

UserAgentClientPublication* publicationOf(resip::ClientPublicationHandle h) {
  return dynamic_cast<UserAgentClientPublication*>(h->getAppDialogSet().get());
}

}  // namespace

void UserAgent::onSuccess(resip::ClientPublicationHandle h, const resip::SipMessage& status) {
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onSuccess(h, status);
  }
}

void UserAgent::onRemove(resip::ClientPublicationHandle h, const resip::SipMessage& status) {
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onRemove(h, status);
  }
}

int UserAgent::onRequestRetry(resip::ClientPublicationHandle h, int retrySeconds,
                              const resip::SipMessage& status) {
  UserAgentClientPublication* publication = publicationOf(h);
  return publication != nullptr ? publication->onRequestRetry(h, retrySeconds, status) : -1;
}

void UserAgent::onFailure(resip::ClientPublicationHandle h, const resip::SipMessage& status) {
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onFailure(h, status);
  }
}

// --- Registrations ---

void UserAgent::registerRegistration(uint32_t handle, UserAgentRegistration* registration) {
  mRegistrations[handle] = registration;
}

// A later registration of the account may have taken the entry over.
void UserAgent::unregisterRegistration(uint32_t handle, UserAgentRegistration* registration) {
  const auto found = mRegistrations.find(handle);
  if (found != mRegistrations.end() && found->second == registration) {
    mRegistrations.erase(found);
  }
}

UserAgentRegistration* UserAgent::findRegistration(uint32_t handle) const {
  const auto found = mRegistrations.find(handle);
  return found != mRegistrations.end() ? found->second : nullptr;
}

// The stack's registration may be gone already (a failure after the
// registration was stopped): the registration that knew its handle then
// answers for it.
UserAgentRegistration* UserAgent::registrationOf(resip::ClientRegistrationHandle h) const {
  if (h.isValid()) {
    return dynamic_cast<UserAgentRegistration*>(h->getAppDialogSet().get());
  }
  for (const auto& [handle, registration] : mRegistrations) {
    if (registration->hasHandle(h)) {
      return registration;
    }
  }
  return nullptr;
}

// A registration that was ended meanwhile reports nothing more: its success
// only leads to the un-REGISTER.
void UserAgent::onSuccess(resip::ClientRegistrationHandle h, const resip::SipMessage& response) {
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  registration->onSuccess(h, response);
  if (registration->isEnded()) {
    return;
  }
  const uint32_t handle = registration->profileHandle();
  setProfileRegistered(handle, true);
  onRegistrationSuccess(handle, response);
}

void UserAgent::onFailure(resip::ClientRegistrationHandle h, const resip::SipMessage& response) {
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  registration->onFailure(h, response);
  reportFailure(*registration, response);
}

void UserAgent::reportFailure(UserAgentRegistration& registration,
                              const resip::SipMessage& response) {
  const uint32_t handle = registration.profileHandle();
  setProfileRegistered(handle, false);
  onRegistrationFailure(handle, response);
  if (registration.isEnded()) {
    removeDeferredTransport(handle);
  }
}

void UserAgent::onRemoved(resip::ClientRegistrationHandle h, const resip::SipMessage& response) {
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  registration->onRemoved(h, response);
  const uint32_t handle = registration->profileHandle();
  onRegistrationRemoved(handle, response);
  removeDeferredTransport(handle);
}

// Without a retry of its own the stack either gives up (onFailure follows)
// or waits for the profile's retry time; in that second case the failure is
// reported here, as nothing else will tell of it.
int UserAgent::onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                              const resip::SipMessage& response) {
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return -1;
  }
  const int answer = registration->onRequestRetry(h, retrySeconds, response);
  const std::shared_ptr<ConversationProfile> profile =
      getConversationProfile(registration->profileHandle());
  const bool stackRetries =
      profile != nullptr && profile->getDefaultRegistrationRetryTime() > 0 && !isInBackground();
  if (answer < 0 && stackRetries && !registration->isEnded()) {
    registration->onFailure(h, response);
    reportFailure(*registration, response);
  }
  return answer;
}

bool UserAgent::isAppInBackground(resip::ClientRegistrationHandle) {
  return isInBackground();
}

void UserAgent::updateRegOverrideHost(uint32_t handle) {
  postCommand(std::make_unique<UpdateRegOverrideHostCmd>(*this, handle));
}

void UserAgent::updateRegOverrideHostImpl(uint32_t handle) {
  if (UserAgentRegistration* registration = findRegistration(handle)) {
    registration->refreshWithOverrideContact();
  }
}

// --- DNS ---

void UserAgent::clearDnsCache() {
  mStack.clearDnsCache();
}

void UserAgent::logDnsCache() {
  mStack.logDnsCache();
}

std::vector<resip::GenericIPAddress> UserAgent::parseDnsServers(const std::string& input) {
  std::vector<resip::GenericIPAddress> servers;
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
    const size_t slash = text.find('/', position);
    if (slash == std::string::npos) {
      break;
    }
    const size_t comma = text.find(',', slash);
    const std::string address =
        text.substr(slash + 1, comma == std::string::npos ? std::string::npos : comma - slash - 1);
    const resip::Data addressText(address);
    const resip::IpVersion version =
        resip::DnsUtil::isIpV6Address(addressText) ? resip::V6 : resip::V4;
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
