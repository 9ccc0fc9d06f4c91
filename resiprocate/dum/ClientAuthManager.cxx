/*
 * Answers digest challenges in two steps that share a ClientAuthState. handle picks the strongest
 * challenge of each realm, looks up the profile's credential and records nonce, qop and hashed
 * secret; addAuthentication later turns those records into headers, so handle has to run before
 * the retried request goes out. answeredChallenge and staleAnswers carry over from one response to
 * the next and bound the retries; onFinalResponse clears them while the learned realms stay.
 */
#include "dum/ClientAuthManager.hxx"

#include <algorithm>
#include <cstdio>

#include "dum/ClientAuthState.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/Auth.hxx"
#include "stack/DigestAuth.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// With 3, three stale challenges in a row can be answered and the fourth makes handle return
// false.
constexpr unsigned kMaxStaleAnswers = 3;

const Data& paramOr(const Auth& auth, const DataParam& param) {
  return auth.exists(param) ? auth.param(param) : Data::Empty;
}

// The strongest digest challenge per realm, in the order the realms first
// appear.
std::vector<const Auth*> strongestPerRealm(const ParserContainer<Auth>& challenges,
                                           int (*strength)(const Data&)) {
  // The pointers refer into challenges, so the response has to outlive the result.
  std::vector<const Auth*> chosen;
  for (const Auth& challenge : challenges) {
    if (!isEqualNoCase(challenge.scheme(), "Digest")) {
      continue;
    }
    const Data algorithm = paramOr(challenge, p_algorithm);
    if (strength(algorithm) == 0) {
      DebugLog(<< "Skipping a challenge with algorithm " << algorithm);
      continue;
    }
    const Data& realm = paramOr(challenge, p_realm);
    auto same = std::find_if(chosen.begin(), chosen.end(), [&realm](const Auth* other) {
      return paramOr(*other, p_realm) == realm;
    });
    // A later challenge takes over the realm's place only when strictly stronger: MD5 (1) followed
    // by SHA-256 (2) leaves SHA-256, while two of equal strength leave the first.
    if (same == chosen.end()) {
      chosen.push_back(&challenge);
    } else if (strength(algorithm) > strength(paramOr(**same, p_algorithm))) {
      *same = &challenge;
    }
  }
  return chosen;
}

Data requestUriText(const SipMessage& request) {
  Data uri;
  request.header(h_RequestLine).uri().encode(uri);
  return uri;
}

}  // namespace

// Ranks by prefix after uppercasing, so a -sess form ranks with its base algorithm: "sha-256-sess"
// gives 2. A supported name that matches neither prefix gives 1.
int ClientAuthManager::strength(const Data& algorithm) {
  if (!DigestAuth::isAlgorithmSupported(algorithm)) {
    return 0;
  }
  Data name = algorithm;
  name.uppercase();
  if (name.prefix("SHA-512-256")) {
    return 3;
  }
  return name.prefix("SHA-256") ? 2 : 1;
}

bool ClientAuthManager::handle(UserProfile& profile, ClientAuthState& state,
                               const SipMessage& response) {
  const bool proxy = response.header(h_StatusLine).statusCode() == 407;
  const auto& header = proxy ? h_ProxyAuthenticates : h_WWWAuthenticates;
  if (!response.exists(header)) {
    return false;
  }
  const std::vector<const Auth*> challenges = strongestPerRealm(response.header(header), strength);
  const bool stale = std::any_of(challenges.begin(), challenges.end(), [](const Auth* challenge) {
    return DigestAuth::isStale(*challenge);
  });
  // The flag is cleared on refusal, so that a later request of the dialog set may answer a
  // challenge again.
  if (state.answeredChallenge && !stale) {
    InfoLog(<< "Our credentials were refused: " << response.brief());
    state.answeredChallenge = false;
    return false;
  }
  state.staleAnswers = stale ? state.staleAnswers + 1 : 0;
  if (state.staleAnswers > kMaxStaleAnswers) {
    InfoLog(<< "Too many stale challenges: " << response.brief());
    return false;
  }
  bool learned = false;
  for (const Auth* challenge : challenges) {
    // learnChallenge stands to the left of the || so that it runs for every challenge, even after
    // one was learned: the retry may need credentials for several realms.
    learned = learnChallenge(profile, state, *challenge, proxy) || learned;
  }
  if (!learned) {
    InfoLog(<< "No credentials for the challenge of " << response.brief());
    return false;
  }
  state.answeredChallenge = true;
  return true;
}

bool ClientAuthManager::learnChallenge(UserProfile& profile, ClientAuthState& state,
                                       const Auth& challenge, bool proxy) {
  const Data& realm = paramOr(challenge, p_realm);
  const UserProfile::DigestCredential& credential = profile.getDigestCredential(realm);
  if (credential.user.empty()) {
    return false;
  }
  // A proxy and a server may use the same realm name, so a record is overwritten only when both
  // the realm and the proxy flag match.
  auto entry = std::find_if(
      state.realms.begin(), state.realms.end(),
      [&](const ClientAuthState::Realm& r) { return r.realm == realm && r.proxy == proxy; });
  if (entry == state.realms.end()) {
    state.realms.emplace_back();
    entry = state.realms.end() - 1;
  }
  entry->realm = realm;
  entry->proxy = proxy;
  entry->nonce = paramOr(challenge, p_nonce);
  entry->algorithm = paramOr(challenge, p_algorithm);
  entry->qop = challenge.exists(p_qopOptions) ? DigestAuth::chooseQop(challenge.param(p_qopOptions))
                                              : Data();
  entry->hasOpaque = challenge.exists(p_opaque);
  entry->opaque = paramOr(challenge, p_opaque);
  // A new challenge starts a new cnonce and count. The count is 0 here because addAuthentication
  // raises it before use.
  entry->cnonce = Random::getRandomHex(8);
  entry->nonceCount = 0;
  entry->username = credential.user;
  const Data algorithm = entry->algorithm.empty() ? Data("MD5") : entry->algorithm;
  entry->ha1 =
      DigestAuth::digestHash(algorithm, credential.user + ":" + realm + ":" + credential.password);
  return true;
}

void ClientAuthManager::addAuthentication(ClientAuthState& state, SipMessage& request) {
  if (state.realms.empty()) {
    return;
  }
  // Credentials from an earlier send go first; otherwise the push_back below would add a second
  // set beside them.
  request.remove(h_Authorizations);
  request.remove(h_ProxyAuthorizations);
  const Data uri = requestUriText(request);
  const Data method =
      request.method() == UNKNOWN ? request.methodStr() : getMethodName(request.method());
  for (ClientAuthState::Realm& realm : state.realms) {
    Data nonceCount;
    if (!realm.qop.empty()) {
      // Eight hex digits and the terminating null. The count is raised before it is printed, so
      // the first use of a nonce gives "00000001".
      char count[9];
      snprintf(count, sizeof(count), "%08x", ++realm.nonceCount);
      nonceCount = count;
    }
    const Data algorithm = realm.algorithm.empty() ? Data("MD5") : realm.algorithm;
    const Data body = realm.qop == "auth-int" ? request.getRawBody() : Data::Empty;
    Auth auth;
    auth.scheme() = "Digest";
    auth.param(p_username) = realm.username;
    auth.param(p_realm) = realm.realm;
    auth.param(p_nonce) = realm.nonce;
    auth.param(p_uri) = uri;
    auth.param(p_response) = DigestAuth::makeResponseDigestFromHa1(
        algorithm, realm.ha1, method, uri, realm.nonce, realm.qop, realm.cnonce, nonceCount, body);
    // A challenge that named no algorithm gets none back, although the digest was computed with
    // MD5.
    if (!realm.algorithm.empty()) {
      auth.param(p_algorithm) = realm.algorithm;
    }
    if (!realm.qop.empty()) {
      auth.param(p_cnonce) = realm.cnonce;
      auth.param(p_qop) = realm.qop;
      auth.param(p_nc) = nonceCount;
    }
    if (realm.hasOpaque) {
      auth.param(p_opaque) = realm.opaque;
    }
    request.header(realm.proxy ? h_ProxyAuthorizations : h_Authorizations).push_back(auth);
  }
}

void ClientAuthManager::onFinalResponse(ClientAuthState& state) {
  state.answeredChallenge = false;
  state.staleAnswers = 0;
}

}  // namespace resip
