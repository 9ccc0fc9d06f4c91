#pragma once

#include <map>
#include <memory>

#include "rutil/Data.hxx"

namespace resip {

class Auth;
class ChallengeInfo;
class DialogUsageManager;
class SipMessage;
class Uri;
class UserAuthInfo;

// Challenges peers' requests with digest authentication (RFC 3261 section
// 22) and checks their answers. Which requests are challenged and which
// credentials they are checked against is the subclass's: it answers
// requestCredential asynchronously by posting a UserAuthInfo to the dialog
// usage manager. Nonces carry their issue time and this process's secret; an
// expired one is challenged again as stale, a forged one is challenged again
// (or refused, when rejectBadNonces says so). Runs on the dialog usage
// manager's thread; requests waiting for a credential are kept here.
class ServerAuthManager {
 public:
  enum AsyncBool { False, True, Async };
  enum AuthFailureReason { InvalidRequest, BadCredentials, Error };

  // challengeThirdParties: also challenge requests whose From names a
  // domain this side does not serve. staticRealm: the realm of every
  // challenge (empty: getChallengeRealm decides).
  explicit ServerAuthManager(DialogUsageManager& dum, bool challengeThirdParties = true,
                             const Data& staticRealm = Data::Empty);
  virtual ~ServerAuthManager();
  ServerAuthManager(const ServerAuthManager&) = delete;
  ServerAuthManager& operator=(const ServerAuthManager&) = delete;

  // A peer's request: given back when it may go on; null when it was
  // challenged, refused, or waits for a credential or a challenge decision.
  std::unique_ptr<SipMessage> process(std::unique_ptr<SipMessage> request);
  // The answers posted by the application: the waiting request when it may
  // go on now.
  std::unique_ptr<SipMessage> handleUserAuthInfo(const UserAuthInfo& info);
  std::unique_ptr<SipMessage> handleChallengeInfo(const ChallengeInfo& info);

  // How long a nonce stays fresh, in seconds.
  static constexpr int kNonceLifetimeSeconds = 300;

 protected:
  // Look up the credential of user in realm for request and post a
  // UserAuthInfo with transactionToken to the dialog usage manager.
  virtual void requestCredential(const Data& user, const Data& realm, const SipMessage& request,
                                 const Auth& auth, const Data& transactionToken) = 0;
  // qop auth-int besides auth in challenges. Default false.
  virtual bool useAuthInt() const;
  // 407 with Proxy-Authenticate rather than 401 with WWW-Authenticate.
  // Default true.
  virtual bool proxyAuthenticationMode() const;
  // Refuse (403) credentials with a nonce this side did not issue, instead
  // of challenging again. Default false.
  virtual bool rejectBadNonces() const;
  // Whether a request without credentials is challenged. Default True.
  virtual AsyncBool requiresChallenge(const SipMessage& request);
  // Whether credentials for realm are checked here. Default: a domain of
  // this stack.
  virtual bool isMyRealm(const Data& realm);
  // The realm to challenge request with. Default the static realm, else the
  // request URI's host.
  virtual const Data& getChallengeRealm(const SipMessage& request);
  // Whether the authenticated user may send as fromUri. Default: the From
  // user and host are the user and realm.
  virtual bool authorizedForThisIdentity(const Data& user, const Data& realm, const Uri& fromUri);
  virtual void onAuthSuccess(const SipMessage& request);
  virtual void onAuthFailure(AuthFailureReason reason, const SipMessage& request);

  DialogUsageManager& mDum;

 private:
  void issueChallenge(const SipMessage& request, bool stale);
  void refuse(const SipMessage& request, int code, AuthFailureReason reason);
  bool isNonceOurs(const SipMessage& request, const Data& realm);
  const Auth* findMyCredentials(const SipMessage& request);

  const bool mChallengeThirdParties;
  const Data mStaticRealm;
  // Requests waiting for an answer of the application, by transaction id.
  std::map<Data, std::unique_ptr<SipMessage>> mPending;
};

}  // namespace resip
