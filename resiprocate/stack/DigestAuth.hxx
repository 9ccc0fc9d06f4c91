#pragma once

#include <memory>
#include <utility>

#include "rutil/Data.hxx"
#include "stack/Auth.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

// Digest authentication for both sides (RFC 2617, RFC 7616, RFC 8760: MD5,
// SHA-256, SHA-512-256 and their -sess forms, qop auth and auth-int): the
// hashes, the client's answers to 401/407 challenges, and the server's
// challenges and checks of credentials. Stateless apart from this process's
// nonce secret; any thread.
class DigestAuth {
 public:
  enum AuthResult { Failed = 1, Authenticated, Expired, BadlyFormed };

  // --- Digests ---
  // The digest of text under algorithm ("MD5", "SHA-256", "SHA-512-256",
  // with or without "-sess"), lower-case hex; empty for unknown algorithms.
  static Data digestHash(const Data& algorithm, const Data& text);
  static bool isAlgorithmSupported(const Data& algorithm);
  // The request-digest from the password (RFC 7616 section 3.4.1).
  static Data makeResponseDigest(const Data& algorithm, const Data& username, const Data& password,
                                 const Data& realm, const Data& method, const Data& digestUri,
                                 const Data& nonce, const Data& qop, const Data& cnonce,
                                 const Data& nonceCount, const Data& entityBody);
  // The same from a precomputed H(username:realm:password).
  static Data makeResponseDigestFromHa1(const Data& algorithm, const Data& ha1, const Data& method,
                                        const Data& digestUri, const Data& nonce, const Data& qop,
                                        const Data& cnonce, const Data& nonceCount,
                                        const Data& entityBody);
  static Data makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                              const Data& method, const Data& digestUri, const Data& nonce,
                              const Data& qop = Data::Empty, const Data& cnonce = Data::Empty,
                              const Data& nonceCount = Data::Empty,
                              const Data& entityBody = Data::Empty);

  // --- Client side ---
  // Credentials answering challenge for request. nonceCount is the count used
  // with this nonce so far; it is raised and printed as nc. An empty cnonce
  // gets a random one. Throws ParseException for a malformed challenge.
  static Auth makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                        const Data& password, const Auth& challenge,
                                        const Data& cnonce, unsigned int& nonceCount,
                                        Data& nonceCountString);
  // Adds Authorization (401) or Proxy-Authorization (407) for every supported
  // challenge of the response to request.
  static void addAuthorization(SipMessage& request, const SipMessage& challenge,
                               const Data& username, const Data& password, const Data& cnonce,
                               unsigned int& nonceCount);
  // A challenge marked stale: retry with the new nonce, same credentials.
  static bool isStale(const Auth& challenge);
  // The qop to answer a challenge's qop options with: auth when offered,
  // else auth-int; empty for challenges without qop (RFC 2069
  // compatibility).
  static Data chooseQop(const Data& options);

  // --- Server side ---
  // timestamp ":" digest over the timestamp and this process's secret. The
  // challenges stamp their nonces in wall-clock seconds (a monotonic reading
  // starts near zero at boot and means nothing to another process).
  static Data makeNonce(const SipMessage& request, const Data& timestamp);
  static std::unique_ptr<SipMessage> makeChallenge(const SipMessage& request, const Data& realm,
                                                   bool useAuth, bool stale, bool proxy,
                                                   const Data& algorithm = "MD5");
  static std::unique_ptr<SipMessage> makeWWWChallenge(const SipMessage& request, const Data& realm,
                                                      bool useAuth = true, bool stale = false);
  static std::unique_ptr<SipMessage> makeProxyChallenge(const SipMessage& request,
                                                        const Data& realm, bool useAuth = true,
                                                        bool stale = false);
  // Checks the request's credentials for realm against ha1 (the hex
  // H(username:realm:password) under the credentials' algorithm). A nonce
  // older than expiresDelta seconds (when positive) gives Expired. Returns the
  // result and the username.
  static std::pair<AuthResult, Data> advancedAuthenticateRequest(const SipMessage& request,
                                                                 const Data& realm, const Data& ha1,
                                                                 int expiresDelta = 0,
                                                                 bool proxyAuthorization = false);
  static AuthResult authenticateRequest(const SipMessage& request, const Data& realm,
                                        const Data& password, int expiresDelta = 0,
                                        bool proxyAuthorization = false);
};

}  // namespace resip
