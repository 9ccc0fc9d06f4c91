/*
 * Decides from its digest credentials whether a request goes on, is answered here, or waits for
 * the application. A waiting request is owned by mPending under its transaction id;
 * handleUserAuthInfo and handleChallengeInfo take it out by that id and finish the decision. An
 * answer with an id that is not waiting yields null, so a second answer for one request has no
 * effect. The header that is read and the challenge that is sent both follow
 * proxyAuthenticationMode, so an override has to give the same result for as long as a request
 * waits.
 */
#include "dum/ServerAuthManager.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/UserAuthInfo.hxx"
#include "rutil/Logger.hxx"
#include "stack/Auth.hxx"
#include "stack/DigestAuth.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"

namespace resip {

ServerAuthManager::ServerAuthManager(DialogUsageManager& dum, bool challengeThirdParties,
                                     const Data& staticRealm)
    : mDum(dum), mChallengeThirdParties(challengeThirdParties), mStaticRealm(staticRealm) {}

ServerAuthManager::~ServerAuthManager() = default;

std::unique_ptr<SipMessage> ServerAuthManager::process(std::unique_ptr<SipMessage> request) {
  if (const Auth* credentials = findMyCredentials(*request)) {
    // findMyCredentials returns only credentials that have a realm, so it is a missing username
    // that leads to the 400.
    if (!credentials->exists(p_username) || !credentials->exists(p_realm)) {
      refuse(*request, 400, InvalidRequest);
      return nullptr;
    }
    const Data user = credentials->param(p_username);
    const Data realm = credentials->param(p_realm);
    const Data transactionId = request->getTransactionId();
    // The request is stored before the lookup is asked for, so that the answer can find it by
    // transaction id. The move leaves request empty, which is why the code goes on with kept.
    const SipMessage& kept = *(mPending[transactionId] = std::move(request));
    requestCredential(user, realm, kept, *findMyCredentials(kept), transactionId);
    return nullptr;
  }
  // Reached only without credentials for a realm of ours. With third parties exempt, the From
  // domain alone decides whether the challenge step is skipped.
  if (!mChallengeThirdParties) {
    const Uri& from = request->header(h_From).uri();
    if (!mDum.getSipStack().isMyDomain(from.host(), from.port())) {
      return request;
    }
  }
  switch (requiresChallenge(*request)) {
    case False:
      return request;
    case True:
      issueChallenge(*request, false);
      return nullptr;
    case Async:
      mPending[request->getTransactionId()] = std::move(request);
      return nullptr;
  }
  return request;
}

std::unique_ptr<SipMessage> ServerAuthManager::handleChallengeInfo(const ChallengeInfo& info) {
  const auto found = mPending.find(info.getTransactionId());
  if (found == mPending.end()) {
    return nullptr;
  }
  // Taken out of the map before the outcome is known, so no path below leaves an entry behind.
  std::unique_ptr<SipMessage> request = std::move(found->second);
  mPending.erase(found);
  if (info.isFailed()) {
    refuse(*request, 500, Error);
    return nullptr;
  }
  if (info.isChallengeRequired()) {
    issueChallenge(*request, false);
    return nullptr;
  }
  return request;
}

std::unique_ptr<SipMessage> ServerAuthManager::handleUserAuthInfo(const UserAuthInfo& info) {
  const auto found = mPending.find(info.getTransactionId());
  if (found == mPending.end()) {
    return nullptr;
  }
  std::unique_ptr<SipMessage> request = std::move(found->second);
  mPending.erase(found);
  if (info.getMode() == UserAuthInfo::Error) {
    refuse(*request, 500, Error);
    return nullptr;
  }
  // An empty A1 leaves nothing to check the digest against, so it is treated like an unknown user.
  if (info.getMode() == UserAuthInfo::UserUnknown || info.getA1().empty()) {
    InfoLog(<< "Unknown user " << info.getUser() << " in " << request->brief());
    refuse(*request, 403, BadCredentials);
    return nullptr;
  }
  // The nonce is tested before the digest, so a response computed over a nonce that is not ours is
  // never evaluated.
  if (!isNonceOurs(*request, info.getRealm())) {
    if (rejectBadNonces()) {
      refuse(*request, 403, BadCredentials);
    } else {
      issueChallenge(*request, false);
    }
    return nullptr;
  }
  const auto [result, user] = DigestAuth::advancedAuthenticateRequest(
      *request, info.getRealm(), info.getA1(), kNonceLifetimeSeconds, proxyAuthenticationMode());
  switch (result) {
    case DigestAuth::Authenticated:
      // A correct password is not enough: alice's valid credentials on a request whose From is bob
      // end in 403 by default.
      if (!authorizedForThisIdentity(user, info.getRealm(), request->header(h_From).uri())) {
        refuse(*request, 403, BadCredentials);
        return nullptr;
      }
      onAuthSuccess(*request);
      return request;
    case DigestAuth::Expired:
      // stale=true tells the client that only the nonce was too old, so it can retry with the same
      // password without asking its user.
      issueChallenge(*request, true);
      return nullptr;
    case DigestAuth::BadlyFormed:
      refuse(*request, 400, InvalidRequest);
      return nullptr;
    case DigestAuth::Failed:
      break;
  }
  InfoLog(<< "Wrong credentials of " << user << " in " << request->brief());
  refuse(*request, 403, BadCredentials);
  return nullptr;
}

// Returns the first credentials whose realm is ours, or null; credentials for other realms are
// passed over as if absent. The pointer refers into request and is valid only while that message
// lives unchanged.
const Auth* ServerAuthManager::findMyCredentials(const SipMessage& request) {
  const bool proxy = proxyAuthenticationMode();
  if (proxy ? !request.exists(h_ProxyAuthorizations) : !request.exists(h_Authorizations)) {
    return nullptr;
  }
  for (const Auth& auth : request.header(proxy ? h_ProxyAuthorizations : h_Authorizations)) {
    if (auth.exists(p_realm) && isMyRealm(auth.param(p_realm))) {
      return &auth;
    }
  }
  return nullptr;
}

bool ServerAuthManager::isNonceOurs(const SipMessage& request, const Data& realm) {
  const bool proxy = proxyAuthenticationMode();
  for (const Auth& auth : request.header(proxy ? h_ProxyAuthorizations : h_Authorizations)) {
    if (!auth.exists(p_realm) || auth.param(p_realm) != realm || !auth.exists(p_nonce)) {
      continue;
    }
    const Data& nonce = auth.param(p_nonce);
    const Data::size_type colon = nonce.find(':');
    // The nonce is rebuilt from the text before its first colon and compared whole: for 1700:abcd,
    // makeNonce gets 1700 and must return 1700:abcd. A nonce without a colon fails at once. The
    // first credentials with this realm and a nonce decide; later ones are not tried.
    return colon != Data::npos && DigestAuth::makeNonce(request, nonce.substr(0, colon)) == nonce;
  }
  return false;
}

void ServerAuthManager::issueChallenge(const SipMessage& request, bool stale) {
  std::unique_ptr<SipMessage> challenge = DigestAuth::makeChallenge(
      request, getChallengeRealm(request), true, stale, proxyAuthenticationMode());
  // Without auth-int the offered qop list is overwritten with plain auth in whichever challenge
  // header the mode selects.
  if (!useAuthInt()) {
    Auth& auth = proxyAuthenticationMode() ? challenge->header(h_ProxyAuthenticates).front()
                                           : challenge->header(h_WWWAuthenticates).front();
    auth.param(p_qopOptions) = "auth";
  }
  mDum.sendToStack(std::move(challenge));
}

void ServerAuthManager::refuse(const SipMessage& request, int code, AuthFailureReason reason) {
  onAuthFailure(reason, request);
  mDum.sendToStack(mDum.makeResponse(request, code));
}

bool ServerAuthManager::useAuthInt() const {
  return false;
}

bool ServerAuthManager::proxyAuthenticationMode() const {
  return true;
}

bool ServerAuthManager::rejectBadNonces() const {
  return false;
}

ServerAuthManager::AsyncBool ServerAuthManager::requiresChallenge(const SipMessage& /*request*/) {
  return True;
}

bool ServerAuthManager::isMyRealm(const Data& realm) {
  return mDum.getSipStack().isMyDomain(realm, 0);
}

// Returns a reference, so an override needs a realm that outlives the call, as the request's host
// and the member do here.
const Data& ServerAuthManager::getChallengeRealm(const SipMessage& request) {
  return mStaticRealm.empty() ? request.header(h_RequestLine).uri().host() : mStaticRealm;
}

bool ServerAuthManager::authorizedForThisIdentity(const Data& user, const Data& realm,
                                                  const Uri& fromUri) {
  return fromUri.user() == user && isEqualNoCase(fromUri.host(), realm);
}

void ServerAuthManager::onAuthSuccess(const SipMessage& /*request*/) {}

void ServerAuthManager::onAuthFailure(AuthFailureReason /*reason*/, const SipMessage& /*request*/) {
}

}  // namespace resip
