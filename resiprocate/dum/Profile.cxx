/*
 * Resolves settings along a chain of profiles. Each setting is an optional: find() returns the
 * nearest one that is set, and lookup() adds the built-in default when there is none. Getters that
 * return references use find() directly and fall back to a shared empty object. The capability set
 * is inherited or replaced as a whole, not header by header.
 */
#include "dum/Profile.hxx"

namespace resip {

namespace {

const Uri& emptyUri() {
  // Static, so that the reference handed out stays valid after the getter returns.
  static const Uri empty;
  return empty;
}

}  // namespace

// The base is fixed here and has no setter, so the chain cannot loop and the walk in find() ends.
Profile::Profile(std::shared_ptr<Profile> base) : mBaseProfile(std::move(base)) {}

Profile::~Profile() = default;

// The pointer refers into the profile that holds the value, so it is good only until that setting
// is changed or the profile goes away.
template <class T>
const T* Profile::find(std::optional<T> Profile::*member) const {
  for (const Profile* profile = this; profile != nullptr; profile = profile->mBaseProfile.get()) {
    const std::optional<T>& value = profile->*member;
    // Tests whether a value is set, not what it is: a 0 or false in the account's profile still
    // hides the base's value.
    if (value) {
      return &*value;
    }
  }
  return nullptr;
}

template <class T>
T Profile::lookup(std::optional<T> Profile::*member, const T& fallback) const {
  const T* value = find(member);
  return value != nullptr ? *value : fallback;
}

uint32_t Profile::getDefaultRegistrationTime() const {
  // If the account has no value and its base has 600, the result is 600; if the account has 0, it
  // is 0; if neither has one, 3600. The u suffix matters, as T is deduced from both arguments and
  // they must agree.
  return lookup(&Profile::mDefaultRegistrationTime, 3600u);
}

int Profile::getDefaultRegistrationRetryTime() const {
  return lookup(&Profile::mDefaultRegistrationRetryTime, 0);
}

uint32_t Profile::getDefaultSubscriptionTime() const {
  return lookup(&Profile::mDefaultSubscriptionTime, 3600u);
}

uint32_t Profile::getDefaultPublicationTime() const {
  return lookup(&Profile::mDefaultPublicationTime, 3600u);
}

bool Profile::hasOverrideHostAndPort() const {
  return find(&Profile::mOverrideHostAndPort) != nullptr;
}

const Uri& Profile::getOverrideHostAndPort() const {
  const Uri* uri = find(&Profile::mOverrideHostAndPort);
  return uri != nullptr ? *uri : emptyUri();
}

bool Profile::hasOutboundProxy() const {
  return find(&Profile::mOutboundProxy) != nullptr;
}

const Uri& Profile::getOutboundProxy() const {
  const Uri* uri = find(&Profile::mOutboundProxy);
  return uri != nullptr ? *uri : emptyUri();
}

bool Profile::getForceOutboundProxyOnAllRequestsEnabled() const {
  return lookup(&Profile::mForceOutboundProxyOnAllRequests, false);
}

bool Profile::hasUserAgent() const {
  // Also true for a text that was set but is empty.
  return find(&Profile::mUserAgent) != nullptr;
}

const Data& Profile::getUserAgent() const {
  const Data* text = find(&Profile::mUserAgent);
  return text != nullptr ? *text : Data::Empty;
}

int Profile::getKeepAliveTimeForDatagram() const {
  return lookup(&Profile::mKeepAliveTimeForDatagram, 30);
}

int Profile::getKeepAliveTimeForStream() const {
  return lookup(&Profile::mKeepAliveTimeForStream, 180);
}

int Profile::getFixedTransportPort() const {
  return lookup(&Profile::mFixedTransportPort, 0);
}

bool Profile::getRinstanceEnabled() const {
  return lookup(&Profile::mRinstanceEnabled, true);
}

bool Profile::getMethodsParamEnabled() const {
  return lookup(&Profile::mMethodsParamEnabled, false);
}

uint32_t Profile::getDefaultSessionTime() const {
  return lookup(&Profile::mDefaultSessionTime, 1800u);
}

uint32_t Profile::getDefaultMinSE() const {
  return lookup(&Profile::mDefaultMinSE, 90u);
}

Profile::SessionTimerMode Profile::getDefaultSessionTimerMode() const {
  return lookup(&Profile::mDefaultSessionTimerMode, PreferCallerRefreshes);
}

int Profile::getDefaultStaleCallTime() const {
  return lookup(&Profile::mDefaultStaleCallTime, 180);
}

int Profile::getDefaultStaleReInviteTime() const {
  return lookup(&Profile::mDefaultStaleReInviteTime, 40);
}

void Profile::addAdvertisedCapability(Headers::Type header) {
  // Only the first addition copies; from then on this profile has its own set and later changes in
  // the base do not show.
  if (!mAdvertisedCapabilities) {
    // Start from what the chain says now, so that adding one keeps the rest.
    const std::set<Headers::Type>* inherited = find(&Profile::mAdvertisedCapabilities);
    // With nothing set in the chain, adding Accept gives Allow, Supported and Accept.
    mAdvertisedCapabilities = inherited != nullptr
                                  ? *inherited
                                  : std::set<Headers::Type>{Headers::Allow, Headers::Supported};
  }
  mAdvertisedCapabilities->insert(header);
}

bool Profile::isAdvertisedCapability(Headers::Type header) const {
  const std::set<Headers::Type>* capabilities = find(&Profile::mAdvertisedCapabilities);
  // Must name the same headers as the starting set in addAdvertisedCapability().
  if (capabilities == nullptr) {
    return header == Headers::Allow || header == Headers::Supported;
  }
  return capabilities->count(header) != 0;
}

void Profile::clearAdvertisedCapabilities() {
  // Sets an empty set rather than unsetting it, so nothing is advertised and the base's set stays
  // hidden. A later addition then starts from nothing.
  mAdvertisedCapabilities.emplace();
}

}  // namespace resip
