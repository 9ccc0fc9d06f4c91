/*
 * Keeps a table of accounts and, beside it, a table of the registration objects serving them, both
 * keyed by account handle. Commands change the profile table and start, refresh or end
 * registrations. The stack's answers come back through the handler callbacks, which find the
 * registration behind the stack's handle, let it digest the answer first and then tell the host
 * through the user agent's hooks. A destroyed account leaves the profile table at once while its
 * registration may live on, so lookups by handle have to cope with a missing profile. A third
 * table parks the transport of such an account until its registration is over.
 */
#include "recon/UserAgentAccounts.hxx"

#include <utility>

#include "dum/ClientRegistration.hxx"
#include "dum/DialogUsageManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentNetworkSwitch.hxx"
#include "recon/UserAgentRegistration.hxx"
#include "recon/UserAgentTransports.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

// The thread checker is borrowed from the dialog usage manager by reference, so that manager must
// exist before this object is made.
UserAgentAccounts::UserAgentAccounts(UserAgent& userAgent)
    : mUserAgent(userAgent), mSipThread(userAgent.getDialogUsageManager().ownerThread()) {}

UserAgentAccounts::~UserAgentAccounts() = default;

// --- Accounts ---

// A transport that the stack could not make has no record: the account's
// requests then leave through whichever transport fits.
void UserAgentAccounts::addConversationProfileImpl(uint32_t handle,
                                                   std::shared_ptr<ConversationProfile> profile,
                                                   bool makeDefault) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mConversationProfiles[handle] = profile;
  profile->setAccId(handle);
  // The port comes from the transport's stored record, so the command that makes the transport has
  // to run before this one. Without a record the fixed port is set to 0.
  const TransportInfo* transport = mUserAgent.transports().findTransport(profile->transportId);
  profile->setFixedTransportPort(transport != nullptr ? transport->boundPort : 0);
  mUserAgent.networkSwitch().askSourceInterface(profile, false);
  // The first account becomes the default even when not asked to, as 0 means none and the user
  // agent draws handles from 1. Adding 1 and 2 without makeDefault leaves 1 as the default; adding
  // 3 with it moves the default to 3.
  if (makeDefault || mDefaultOutgoingProfileHandle == 0) {
    mDefaultOutgoingProfileHandle = handle;
  }
  // With a registration time of 0 the account is installed but sends no REGISTER; a later
  // updateRegistrationImpl with a nonzero time can start one.
  if (profile->getDefaultRegistrationTime() != 0) {
    startRegistration(handle, profile);
  }
}

void UserAgentAccounts::startRegistration(uint32_t handle,
                                          const std::shared_ptr<ConversationProfile>& profile) {
  resip::DialogUsageManager& dum = mUserAgent.getDialogUsageManager();
  // Not leaked: the dialog usage manager takes the object as its application dialog set and
  // deletes it. The constructor enters it in mRegistrations, replacing the entry of an earlier
  // registration of this account.
  auto* registration = new UserAgentRegistration(mUserAgent, dum, handle);
  dum.send(dum.makeRegistration(profile->getDefaultFrom(), profile, registration));
}

void UserAgentAccounts::setDefaultOutgoingConversationProfileImpl(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // The handle is stored unchecked and looked up only on use, so the query returns null if no such
  // account exists by then.
  mDefaultOutgoingProfileHandle = handle;
}

// One REGISTER usage per account: a register while the first REGISTER is
// under way refreshes once that one is answered, and a register after an
// unregister (whose registration is ended) starts a new registration.
void UserAgentAccounts::updateRegistrationImpl(uint32_t handle, uint32_t expires) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // The new time goes into the profile first, because startRegistration is given the profile but
  // not expires.
  const std::shared_ptr<ConversationProfile> profile = profileOf(handle);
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
  // A live registration is reused where possible. For an account registered with 3600 seconds, a
  // call with 600 tries forceRefresh with 600; only if that returns false does control fall
  // through to a new registration below.
  if (registration != nullptr && !registration->isEnded()) {
    if (registration->isPending()) {
      registration->refreshOnFirstSuccess(expires);
      return;
    }
    if (registration->forceRefresh(false, expires, false)) {
      return;
    }
  }
  // An account that is already destroyed has no profile, so no new registration is started for it.
  if (profile != nullptr) {
    startRegistration(handle, profile);
  }
}

void UserAgentAccounts::destroyConversationProfileImpl(uint32_t handle, bool removeTransport) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentRegistration* registration = findRegistration(handle);
  if (registration != nullptr) {
    registration->end();
  }
  const std::shared_ptr<ConversationProfile> profile = profileOf(handle);
  if (profile != nullptr && removeTransport) {
    // The transport must outlive the un-REGISTER.
    if (registration != nullptr && profile->registered) {
      // Keyed by account, so that onRemoved, or a failure of the ended registration, can find the
      // transport after the profile has left the map.
      mDeferredTransportRemovals[handle] = profile->transportId;
    } else {
      mUserAgent.transports().retireTransport(profile->transportId);
    }
  }
  // Only the profile goes here. The registration keeps its own map entry until its destructor
  // runs, so late answers still reach it.
  mConversationProfiles.erase(handle);
  // The lowest remaining handle inherits the default. With accounts 1, 2 and 5 and default 2,
  // destroying 2 makes 1 the default; destroying the last account sets it back to 0.
  if (handle == mDefaultOutgoingProfileHandle) {
    mDefaultOutgoingProfileHandle =
        mConversationProfiles.empty() ? 0 : mConversationProfiles.begin()->first;
  }
}

// Does nothing for an account without a parked transport, so callers need not check first. Erasing
// the entry makes sure one parking retires the transport once.
void UserAgentAccounts::removeDeferredTransport(uint32_t handle) {
  const auto deferred = mDeferredTransportRemovals.find(handle);
  if (deferred == mDeferredTransportRemovals.end()) {
    return;
  }
  mUserAgent.transports().retireTransport(deferred->second);
  mDeferredTransportRemovals.erase(deferred);
}

void UserAgentAccounts::setProfileRegistered(uint32_t handle, bool registered) {
  // The answer to an un-REGISTER can arrive after the account was destroyed; there is then no flag
  // left to set.
  if (std::shared_ptr<ConversationProfile> profile = profileOf(handle)) {
    profile->registered = registered;
  }
}

void UserAgentAccounts::updateRegOverrideHostImpl(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentRegistration* registration = findRegistration(handle)) {
    registration->refreshWithOverrideContact();
  }
}

// Registrations are ended from a copy: ending one may take it out of the
// map.
void UserAgentAccounts::endRegistrations(bool unregister) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto registrations = mRegistrations;
  for (const auto& [handle, registration] : registrations) {
    if (unregister) {
      registration->end();
    } else {
      registration->stopRegistering();
    }
  }
}

// --- Queries ---

std::shared_ptr<ConversationProfile> UserAgentAccounts::getConversationProfile(
    uint32_t handle) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  return profileOf(handle);
}

// Has no thread check of its own; callers must already be on the SIP processing thread.
std::shared_ptr<ConversationProfile> UserAgentAccounts::profileOf(uint32_t handle) const {
  const auto found = mConversationProfiles.find(handle);
  return found != mConversationProfiles.end() ? found->second : nullptr;
}

std::shared_ptr<ConversationProfile> UserAgentAccounts::getDefaultOutgoingConversationProfile()
    const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mDefaultOutgoingProfileHandle == 0) {
    ErrLog(<< "getDefaultOutgoingConversationProfile: something is wrong - no profiles to return");
    return nullptr;
  }
  return profileOf(mDefaultOutgoingProfileHandle);
}

namespace {

// When both URIs carry an rinstance, it alone decides: ab12 matches ab12 even if the hosts differ,
// and ab12 against cd34 fails even if user and host are equal. If either lacks one, the addresses
// of record are compared.
bool contactMatches(const resip::Uri& contact, const resip::Uri& requestUri) {
  if (contact.exists(resip::p_rinstance) && requestUri.exists(resip::p_rinstance)) {
    return contact.param(resip::p_rinstance) == requestUri.param(resip::p_rinstance);
  }
  return contact.aorEqual(requestUri);
}

}  // namespace

std::shared_ptr<ConversationProfile> UserAgentAccounts::getIncomingConversationProfile(
    const resip::SipMessage& request) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // The message must be a request, as a response has no request line to read.
  const resip::Uri& requestUri = request.header(resip::h_RequestLine).uri();
  for (const auto& [handle, registration] : mRegistrations) {
    for (const resip::NameAddr& contact : registration->getContactAddresses()) {
      const bool matched = contactMatches(contact.uri(), requestUri);
      // A registration can outlive its account. Its Contact may then match without yielding a
      // profile, and the search goes on to the remaining contacts and the To address.
      std::shared_ptr<ConversationProfile> profile = matched ? profileOf(handle) : nullptr;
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
    // The comparison ignores case, and accounts are tried in handle order, so of two accounts with
    // the same address the lower handle wins.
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

void UserAgentAccounts::forEachProfile(
    const std::function<void(const std::shared_ptr<ConversationProfile>&)>& visit) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  for (const auto& [handle, profile] : mConversationProfiles) {
    visit(profile);
  }
}

void UserAgentAccounts::forEachProfileOnTransport(
    resip::TransportKey id,
    const std::function<void(const std::shared_ptr<ConversationProfile>&)>& visit) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  for (const auto& [handle, profile] : mConversationProfiles) {
    if (profile->transportId == id) {
      visit(profile);
    }
  }
}

// --- Registrations ---

void UserAgentAccounts::registerRegistration(uint32_t handle, UserAgentRegistration* registration) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mRegistrations[handle] = registration;
}

// A later registration of the account may have taken the entry over.
void UserAgentAccounts::unregisterRegistration(uint32_t handle,
                                               UserAgentRegistration* registration) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mRegistrations.find(handle);
  // Suppose registration B replaced A under account 1. When A is destroyed, the entry holds B and
  // must stay; erasing by handle alone would hide B from findRegistration, and the next register
  // would start yet another registration.
  if (found != mRegistrations.end() && found->second == registration) {
    mRegistrations.erase(found);
  }
}

UserAgentRegistration* UserAgentAccounts::findRegistration(uint32_t handle) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mRegistrations.find(handle);
  return found != mRegistrations.end() ? found->second : nullptr;
}

// The stack's registration may be gone already (a failure after the
// registration was stopped): the registration that knew its handle then
// answers for it.
UserAgentRegistration* UserAgentAccounts::registrationOf(resip::ClientRegistrationHandle h) const {
  if (h.isValid()) {
    // The cast gives null if the dialog set is of another class; the callbacks then ignore the
    // event.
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
void UserAgentAccounts::onSuccess(resip::ClientRegistrationHandle h,
                                  const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  // The registration handles the answer before isEnded is asked, so the check sees the state it is
  // in afterwards.
  registration->onSuccess(h, response);
  if (registration->isEnded()) {
    return;
  }
  const uint32_t handle = registration->profileHandle();
  // Set before the hook, so the host already finds the account registered while it handles the
  // success.
  setProfileRegistered(handle, true);
  mUserAgent.onRegistrationSuccess(handle, response);
}

void UserAgentAccounts::onFailure(resip::ClientRegistrationHandle h,
                                  const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  registration->onFailure(h, response);
  reportFailure(*registration, response);
}

void UserAgentAccounts::reportFailure(UserAgentRegistration& registration,
                                      const resip::SipMessage& response) {
  const uint32_t handle = registration.profileHandle();
  setProfileRegistered(handle, false);
  mUserAgent.onRegistrationFailure(handle, response);
  // The registration is read again after the hook, so it must survive the hook. If it has ended,
  // no un-REGISTER remains to be sent over the parked transport.
  if (registration.isEnded()) {
    removeDeferredTransport(handle);
  }
}

void UserAgentAccounts::onRemoved(resip::ClientRegistrationHandle h,
                                  const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return;
  }
  registration->onRemoved(h, response);
  const uint32_t handle = registration->profileHandle();
  // Unlike in onSuccess, ended registrations are reported too, since removal is the very outcome
  // they were waiting for. The parked transport is released only after the hook returns.
  mUserAgent.onRegistrationRemoved(handle, response);
  removeDeferredTransport(handle);
}

// Without a retry of its own the stack either gives up (onFailure follows)
// or waits for the profile's retry time; in that second case the failure is
// reported here, as nothing else will tell of it.
int UserAgentAccounts::onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                                      const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentRegistration* registration = registrationOf(h);
  if (registration == nullptr) {
    return -1;
  }
  const int answer = registration->onRequestRetry(h, retrySeconds, response);
  const std::shared_ptr<ConversationProfile> profile = profileOf(registration->profileHandle());
  // With an answer of -1, a profile retry time of 30 and the app in the foreground, a registration
  // that has not ended is reported as failed here and -1 is still returned. With a retry time of 0
  // or in the background nothing is reported here, which leaves it to onFailure and avoids telling
  // the host twice.
  const bool stackRetries = profile != nullptr && profile->getDefaultRegistrationRetryTime() > 0 &&
                            !mUserAgent.networkSwitch().isInBackground();
  if (answer < 0 && stackRetries && !registration->isEnded()) {
    registration->onFailure(h, response);
    reportFailure(*registration, response);
  }
  return answer;
}

bool UserAgentAccounts::isAppInBackground(resip::ClientRegistrationHandle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // The handle is ignored because the background state is shared by all accounts. It is the same
  // state onRequestRetry consults, so the two agree.
  return mUserAgent.networkSwitch().isInBackground();
}

}  // namespace recon
