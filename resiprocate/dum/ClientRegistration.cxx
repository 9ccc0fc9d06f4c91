/*
 * Keeps a set of contacts bound at a registrar by sending REGISTER requests built from the last
 * one. mState drives it: Adding, Querying and Refreshing mean a request is under way, Registered
 * and the two retry states wait for a timer or a call, and Removing waits for the answer to a
 * removal. Refreshes and removals asked for during a request are queued and taken up in onSuccess.
 * Each new timer or replacing request raises mTimerSeq, which makes older timers harmless. Handler
 * callbacks may destroy the usage, so code that goes on after them checks isDestroyed where it
 * matters.
 */
#include "dum/ClientRegistration.hxx"

#include <algorithm>

#include "dum/ClientRegistrationHandler.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/Timer.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// Waits after a refresh skipped in the background before looking again, so
// the registration keeps a timer.
constexpr int kBackgroundRecheckSeconds = 60;

// Failures a new attempt may cure: the registrar or the path was busy or
// gone for a moment.
bool isRetryable(const SipMessage& response) {
  // Besides the listed codes, a failure that carries Retry-After may be retried: a 404 with it
  // passes, a 404 without it does not.
  switch (response.header(h_StatusLine).statusCode()) {
    case 408:
    case 480:
    case 500:
    case 503:
    case 504:
      return true;
    default:
      return response.exists(h_RetryAfter);
  }
}

void setContactExpires(ParserContainer<NameAddr>& contacts, uint32_t expires) {
  for (NameAddr& contact : contacts) {
    // The "*" contact takes no expiry of its own; its removal is expressed by the Expires header.
    if (!contact.isAllContacts()) {
      contact.param(p_expires) = expires;
    }
  }
}

}  // namespace

ClientRegistration::ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet,
                                       StoredRequest stored, std::vector<NameAddr> contacts,
                                       std::optional<uint32_t> expires)
    : NonDialogUsage(dum, dialogSet),
      mLastRequest(std::move(stored)),
      mMyContacts(std::move(contacts)),
      mNetworkAssociation(dum) {
  // A REGISTER without contacts binds nothing and only asks for the current bindings, hence
  // Querying.
  mState = mMyContacts.empty() ? Querying : Adding;
  mRequestedExpires = expires ? *expires : getUserProfile()->getDefaultRegistrationTime();
}

ClientRegistration::~ClientRegistration() = default;

void ClientRegistration::tagContact(NameAddr& contact, const DialogUsageManager& dum,
                                    const UserProfile& profile) {
  // reg-id is added only along with an instance id, because a registrar identifies an outbound
  // binding by the two together.
  if (!profile.getInstanceId().empty()) {
    contact.param(p_Instance) = profile.getInstanceId();
    if (profile.clientOutboundEnabled()) {
      contact.param(p_regid) = static_cast<uint32_t>(profile.getRegId());
    }
  }
  if (profile.getRinstanceEnabled()) {
    // A random mark on our own URI, by which isMyContact later finds our binding among those the
    // registrar lists.
    contact.uri().param(p_rinstance) = Random::getRandomHex(8);
  }
  if (profile.getMethodsParamEnabled()) {
    // Joins the names with commas and no trailing one, for example INVITE,ACK,BYE.
    Data methods;
    for (MethodTypes method : dum.getAllowedMethods()) {
      if (!methods.empty()) {
        methods += ',';
      }
      methods += getMethodName(method);
    }
    contact.param(p_methods) = methods;
  }
  for (const auto& [name, value] : profile.getContactUriParams()) {
    // A parameter of that name (without regard to case) takes the value.
    contact.uri().param(ExtensionParameter(name)) = value;
  }
}

// --- Incoming ---

void ClientRegistration::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  if (code < 200) {
    return;
  }
  // An answered challenge changes no state: the request counts as still under way, and the next
  // answer comes back here.
  if ((code == 401 || code == 407) && resendWithCredentials(msg, mLastRequest)) {
    return;
  }
  if (code < 300) {
    if (mState == Removing) {
      onRemovalAnswered(msg);
    } else {
      onSuccess(msg);
    }
    return;
  }
  // If the time cannot be raised, the 423 is treated below like other failures.
  if (code == 423 && mState != Removing && retryWithMinExpires(msg)) {
    return;
  }
  onFailure(msg);
}

void ClientRegistration::onSuccess(const SipMessage& response) {
  mAllContacts.clear();
  if (response.exists(h_Contacts)) {
    for (const NameAddr& contact : response.header(h_Contacts)) {
      mAllContacts.push_back(contact);
    }
  }
  // Everything after this works with the time granted, not the time asked for. With 600 granted,
  // the registration expires 600000 ms from now; with 0, no refresh timer starts.
  const uint32_t expires = grantedExpires(response);
  mState = Registered;
  mExpiresAtMs = Timer::getTimeMs() + uint64_t(expires) * 1000;
  if (expires > 0) {
    startTimer(DumTimeout::Registration, refreshDelayMs(expires));
  }
  const std::shared_ptr<UserProfile>& profile = getUserProfile();
  // Stream and datagram transports have separate keep-alive times, chosen by how this answer
  // arrived. Outbound counts only if our profile enables it and the registrar lists it in Require.
  const bool stream = isReliable(response.getSource().getType());
  const bool outbound =
      profile->clientOutboundEnabled() && response.exists(h_Requires) &&
      std::any_of(response.header(h_Requires).begin(), response.header(h_Requires).end(),
                  [](const Token& tag) { return tag.value() == "outbound"; });
  mNetworkAssociation.update(
      response,
      stream ? profile->getKeepAliveTimeForStream() : profile->getKeepAliveTimeForDatagram(),
      outbound);
  if (mQueuedRemoval) {
    // Ended while the REGISTER was under way: remove what it bound.
    mQueuedRemoval = false;
    // The state is Registered by now, so this sends the removal instead of queueing it again. The
    // application does not get onSuccess for a registration it has already given up.
    removeMyBindings(mEndWhenRemoved);
    return;
  }
  if (ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler()) {
    handler->onSuccess(getHandle(), response);
  }
  // The handler may have destroyed the usage or started another request; the queued refresh runs
  // only if neither happened.
  if (!isDestroyed() && mState == Registered && mQueuedRefresh) {
    mQueuedRefresh = false;
    internalRequestRefresh(mQueuedExpires);
  }
}

void ClientRegistration::onRemovalAnswered(const SipMessage& response) {
  mAllContacts.clear();
  if (response.exists(h_Contacts)) {
    for (const NameAddr& contact : response.header(h_Contacts)) {
      mAllContacts.push_back(contact);
    }
  }
  mExpiresAtMs = 0;
  mNetworkAssociation.clear();
  if (ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler()) {
    handler->onRemoved(getHandle(), response);
  }
  // Read after the callback, so that a call to removeMyBindings(true) from within onRemoved still
  // ends the usage. Otherwise the usage stays as Registered with no time left, and a later refresh
  // can bind the contacts again.
  if (mEndWhenRemoved) {
    destroy();
  } else if (!isDestroyed()) {
    mState = Registered;
  }
}

bool ClientRegistration::retryWithMinExpires(const SipMessage& response) {
  if (!response.exists(h_MinExpires)) {
    return false;
  }
  const uint32_t minimum = response.header(h_MinExpires).value();
  // Only a longer time is tried: with 60 requested and a minimum of 300 the REGISTER is repeated
  // with 300, but a further 423 naming 300 is a failure.
  if (minimum <= mRequestedExpires) {
    return false;  // asking again with the same time would loop
  }
  InfoLog(<< "Registrar asks for at least " << minimum << "s");
  mRequestedExpires = minimum;
  // Keeps the state, so a first registration is still Adding and a refresh still Refreshing.
  sendRegister(makeRegister(minimum), mState);
  return true;
}

void ClientRegistration::onFailure(const SipMessage& response) {
  mNetworkAssociation.clear();
  // A removal is not retried, and neither is a registration that was to be removed as soon as it
  // succeeded.
  if (mState == Removing || mQueuedRemoval) {
    failForGood(response);
    return;
  }
  const int delay = retryDelay(response);
  if (delay < 0) {
    failForGood(response);
    return;
  }
  // Must change before the refresh below, which would only be queued while the state still says a
  // request is under way. RetryAdding remembers that no registration has succeeded since the usage
  // began adding or querying.
  mState = (mState == Adding || mState == Querying || mState == RetryAdding) ? RetryAdding
                                                                             : RetryRefreshing;
  if (delay == 0) {
    internalRequestRefresh(0);
  } else {
    startTimer(DumTimeout::RegistrationRetry, uint64_t(delay) * 1000);
  }
}

int ClientRegistration::retryDelay(const SipMessage& response) {
  if (!isRetryable(response)) {
    return -1;
  }
  const int retryAfter =
      response.exists(h_RetryAfter) ? static_cast<int>(response.header(h_RetryAfter).value()) : 0;
  // The application is asked first. A negative answer does not yet mean giving up: the retry time
  // of the profile is tried next.
  int delay = -1;
  if (ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler()) {
    delay = handler->onRequestRetry(getHandle(), retryAfter, response);
  }
  // The handler may have ended the usage inside the callback, and then no retry must be planned.
  if (isDestroyed()) {
    return -1;
  }
  if (delay < 0) {
    delay = checkProfileRetry(response);
  }
  // The registrar's Retry-After is the least wait, whatever was asked for.
  return delay < 0 ? delay : std::max(delay, retryAfter);
}

int ClientRegistration::checkProfileRetry(const SipMessage& response) {
  ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler();
  if (handler != nullptr && handler->isAppInBackground(getHandle())) {
    InfoLog(<< "app in background skip retry registration");
    return -1;
  }
  const int retry = getUserProfile()->getDefaultRegistrationRetryTime();
  // A profile time of 0 or less turns this automatic retry off.
  if (retry <= 0) {
    return -1;
  }
  const int retryAfter =
      response.exists(h_RetryAfter) ? static_cast<int>(response.header(h_RetryAfter).value()) : 0;
  return std::max(retry, retryAfter);
}

void ClientRegistration::failForGood(const SipMessage& response) {
  mExpiresAtMs = 0;
  if (ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler()) {
    handler->onFailure(getHandle(), response);
  }
  destroy();
}

void ClientRegistration::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (timer.seq() != mTimerSeq) {
    return;  // replaced by a later timer
  }
  // The timer type has to fit the state: a refresh timer counts only while Registered, a retry
  // timer only in a retry state. The 0 passed on keeps the requested time.
  if ((timer.type() == DumTimeout::Registration && mState == Registered) ||
      (timer.type() == DumTimeout::RegistrationRetry &&
       (mState == RetryAdding || mState == RetryRefreshing))) {
    internalRequestRefresh(0);
  }
}

void ClientRegistration::flowTerminated(const Tuple& flow) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Flows other than the one this registration uses are ignored. The association is cleared before
  // the callback, so the same break is not reported twice.
  if (!mNetworkAssociation.isActive() || !(mNetworkAssociation.getTarget() == flow)) {
    return;
  }
  InfoLog(<< "The flow of the registration broke: " << flow);
  mNetworkAssociation.clear();
  if (ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler()) {
    handler->onFlowTerminated(getHandle());
  }
}

// --- Requests ---

void ClientRegistration::requestRefresh(uint32_t expires) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  internalRequestRefresh(expires);
}

void ClientRegistration::internalRequestRefresh(uint32_t expires) {
  switch (mState) {
    case Adding:
    case Querying:
    case Refreshing:
      // One refresh at most is remembered, and a later call overwrites its time. onSuccess sends
      // it once the current answer is in.
      mQueuedRefresh = true;
      mQueuedExpires = expires;
      return;
    case Removing:
      return;
    case RetryAdding:
    case RetryRefreshing:
      ++mTimerSeq;  // the waiting retry is dropped
      break;
    case Registered:
      break;
  }
  ClientRegistrationHandler* handler = mDum.getClientRegistrationHandler();
  if (handler != nullptr) {
    std::unique_ptr<SipMessage> last = mLastRequest.load();
    if (!handler->onRefreshRequired(getHandle(), *last)) {
      return;
    }
    if (handler->isAppInBackground(getHandle())) {
      InfoLog(<< "app in backgroud skip refresh registration");
      // Never left without a timer: the next one looks again.
      startTimer(mState == Registered ? DumTimeout::Registration : DumTimeout::RegistrationRetry,
                 uint64_t(kBackgroundRecheckSeconds) * 1000);
      return;
    }
  }
  InfoLog(<< "requesting refresh of " << mDialogSet.getId());
  // 0 keeps the time already requested; another value replaces it for later refreshes as well.
  if (expires != 0) {
    mRequestedExpires = expires;
  }
  // A retried first registration goes back to Adding, so that a further failure is again treated
  // as one of a first registration.
  sendRegister(makeRegister(mRequestedExpires), mState == RetryAdding ? Adding : Refreshing);
}

void ClientRegistration::refreshWithOverrideContact() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const std::shared_ptr<UserProfile>& profile = getUserProfile();
  if (!profile->hasOverrideHostAndPort() || isRequestPending() || mState == Removing ||
      mQueuedRemoval) {
    return;
  }
  const Uri& override = profile->getOverrideHostAndPort();
  // Throws, before anything changes, when the override names no transport.
  const Data transport = override.param(p_transport);
  // Only the last contact is rewritten. The transport parameter is taken off when the override has
  // none, so that the old one does not stay with the new host and port.
  if (!mMyContacts.empty()) {
    Uri& uri = mMyContacts.back().uri();
    uri.host() = override.host();
    uri.port() = override.port();
    if (transport.empty()) {
      uri.remove(p_transport);
    } else {
      uri.param(p_transport) = transport;
    }
  }
  // The Expires of the last REGISTER stays.
  std::unique_ptr<SipMessage> last = mLastRequest.load();
  const uint32_t expires =
      last->exists(h_Expires) ? last->header(h_Expires).value() : mRequestedExpires;
  ++mTimerSeq;  // a waiting retry or refresh is replaced by this request
  // Goes straight to sendRegister, so neither onRefreshRequired nor the background check can hold
  // it back.
  sendRegister(makeRegister(expires), Refreshing);
}

void ClientRegistration::clearNetworkAssociation() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mNetworkAssociation.clear();
}

void ClientRegistration::removeMyBindings(bool stopRegisteringWhenDone) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (isRequestPending()) {
    mQueuedRemoval = true;
    // Requests to end add up: once a caller has asked for the usage to end, a later call with
    // false does not undo it.
    mEndWhenRemoved = mEndWhenRemoved || stopRegisteringWhenDone;
    return;
  }
  if (mState == Removing) {
    mEndWhenRemoved = mEndWhenRemoved || stopRegisteringWhenDone;
    return;
  }
  if (mState == RetryAdding && stopRegisteringWhenDone) {
    destroy();  // nothing was ever bound
    return;
  }
  mEndWhenRemoved = stopRegisteringWhenDone;
  std::unique_ptr<SipMessage> request = makeRegister(0);
  // An expires parameter on a contact takes precedence over the Expires header, so a value left
  // there would keep the binding alive. Both are set to 0.
  setContactExpires(request->header(h_Contacts), 0);
  ++mTimerSeq;
  sendRegister(std::move(request), Removing);
}

void ClientRegistration::removeAll(bool stopRegisteringWhenDone) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (isRequestPending()) {
    mQueuedRemoval = true;
    mEndWhenRemoved = mEndWhenRemoved || stopRegisteringWhenDone;
    return;
  }
  mEndWhenRemoved = stopRegisteringWhenDone;
  std::unique_ptr<SipMessage> request = makeRegister(0);
  // SIP allows "*" only as the sole contact and only with Expires 0, so our own contacts are taken
  // out first.
  request->remove(h_Contacts);
  NameAddr all;
  all.setAllContacts();
  request->header(h_Contacts).push_back(all);
  ++mTimerSeq;
  sendRegister(std::move(request), Removing);
}

void ClientRegistration::stopRegistering() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Sends nothing to the registrar: bindings made there stay until they run out.
  mNetworkAssociation.clear();
  destroy();
}

void ClientRegistration::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Ends by removing our bindings first; the usage is destroyed when the removal is answered, or
  // at once if a first registration was only waiting to be retried.
  removeMyBindings(true);
}

std::unique_ptr<SipMessage> ClientRegistration::makeRegister(uint32_t expires) {
  std::unique_ptr<SipMessage> request = mLastRequest.load();
  // Counts on from the stored request, so CSeq 8 is followed by 9. The stored one does not change
  // until sendRegister, so a request that is built but not sent uses up no number.
  request->header(h_CSeq).sequence() += 1;
  request->remove(h_Authorizations);
  request->remove(h_ProxyAuthorizations);
  request->header(h_Expires).value() = expires;
  // The contacts are rebuilt from mMyContacts, so a "*" or an expiry of 0 left by an earlier
  // removal does not carry over.
  request->remove(h_Contacts);
  for (const NameAddr& contact : mMyContacts) {
    request->header(h_Contacts).push_back(contact);
  }
  return request;
}

void ClientRegistration::sendRegister(std::unique_ptr<SipMessage> request, State state) {
  mState = state;
  // Stored before send takes the message over, because credentials and the next REGISTER are built
  // on this copy.
  mLastRequest.store(*request);
  send(std::move(request));
}

bool ClientRegistration::isRequestPending() const {
  // Removing is left out although its request is also under way; callers that care test for it
  // separately.
  return mState == Adding || mState == Querying || mState == Refreshing;
}

// --- Answers ---

uint32_t ClientRegistration::grantedExpires(const SipMessage& response) const {
  if (response.exists(h_Contacts)) {
    for (const NameAddr& contact : response.header(h_Contacts)) {
      // The first of our contacts with its own expires decides, then the Expires header, then what
      // we asked for. With 3600 requested, a list showing another device at 1800 and ours at 600
      // gives 600.
      if (isMyContact(contact) && contact.exists(p_expires)) {
        return contact.param(p_expires);
      }
    }
  }
  if (response.exists(h_Expires)) {
    return response.header(h_Expires).value();
  }
  return mRequestedExpires;
}

bool ClientRegistration::isMyContact(const NameAddr& contact) const {
  for (const NameAddr& mine : mMyContacts) {
    const Uri& ours = mine.uri();
    const Uri& theirs = contact.uri();
    // The strongest mark available decides. If our contact has an rinstance, only an equal one
    // matches; another device with the same user and host is then not mistaken for us. Next comes
    // the instance id if both sides have one, and last the user and host.
    if (ours.exists(p_rinstance)) {
      if (theirs.exists(p_rinstance) && theirs.param(p_rinstance) == ours.param(p_rinstance)) {
        return true;
      }
      continue;
    }
    if (mine.exists(p_Instance) && contact.exists(p_Instance)) {
      if (mine.param(p_Instance) == contact.param(p_Instance)) {
        return true;
      }
      continue;
    }
    // Our Contact's host is filled in by the stack: the user is what we know.
    if (ours.user() == theirs.user() && (ours.host().empty() || ours.host() == theirs.host())) {
      return true;
    }
  }
  return false;
}

uint32_t ClientRegistration::whenExpires() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const uint64_t now = Timer::getTimeMs();
  // Also keeps the unsigned subtraction below from wrapping once the time has passed. The rest is
  // cut to whole seconds, so 1999 ms left gives 1.
  if (mExpiresAtMs <= now) {
    return 0;
  }
  return static_cast<uint32_t>((mExpiresAtMs - now) / 1000);
}

void ClientRegistration::startTimer(DumTimeout::Type type, uint64_t delayMs) {
  // The raised number goes with the timer, so at most the one started last is acted on when it
  // fires.
  mDum.addTimer(type, delayMs, getId(), ++mTimerSeq);
}

}  // namespace resip
