#pragma once

#include "rutil/Data.hxx"

namespace resip {

class Auth;
class ClientAuthState;
class SipMessage;
class UserProfile;

// Answers digest challenges (401 and 407) to requests of every kind with the
// profile's credentials (RFC 3261 section 22, RFC 7616, RFC 8760): MD5,
// SHA-256 and SHA-512-256 with their -sess forms, the strongest one
// offered per realm, qop auth or auth-int with cnonce and nonce count. A
// stale challenge is answered again; any other challenge to a request that
// already answered one ends in failure, so a wrong password costs one retry,
// never a loop. Runs on the dialog usage manager's thread.
class ClientAuthManager {
 public:
  virtual ~ClientAuthManager() = default;

  // Records the challenges of response (a 401 or 407) in state, so that
  // the retried request gets its credentials from addAuthentication when it
  // is sent (computed once, nonce count 1 for a new nonce). False when there
  // is nothing to answer with or our answer to this challenge already failed.
  virtual bool handle(UserProfile& profile, ClientAuthState& state, const SipMessage& response);
  // Puts the credentials the state knows into a request of the same dialog
  // set (the next nonce count), replacing any it carries.
  virtual void addAuthentication(ClientAuthState& state, SipMessage& request);
  // A final answer other than a challenge arrived: the credentials worked.
  virtual void onFinalResponse(ClientAuthState& state);

 private:
  // Higher is stronger; 0 for an algorithm we cannot answer.
  static int strength(const Data& algorithm);
  static bool learnChallenge(UserProfile& profile, ClientAuthState& state, const Auth& challenge,
                             bool proxy);
};

}  // namespace resip
