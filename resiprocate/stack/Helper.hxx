#pragma once

#include <memory>
#include <utility>

#include "rutil/Data.hxx"
#include "stack/Auth.hxx"
#include "stack/NameAddr.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

// Building requests and responses (RFC 3261 sections 8.1, 8.2, 9.1,
// 17.1.1.3), identifiers, and digest authentication for both sides (RFC 2617,
// RFC 7616, RFC 8760: MD5, SHA-256, SHA-512-256 and their -sess forms, qop
// auth and auth-int). Stateless; any thread.
class Helper {
 public:
  enum AuthResult { Failed = 1, Authenticated, Expired, BadlyFormed };

  // A new request to target from from (with a fresh tag, Call-ID and branch,
  // CSeq 1, Max-Forwards 70). The Via's host is left for the transport.
  static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                 const NameAddr& contact, MethodTypes method);
  static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                 MethodTypes method);
  // REGISTER: the Request-URI is the To's domain without user part.
  static std::unique_ptr<SipMessage> makeRegister(const NameAddr& to, const NameAddr& from,
                                                  const NameAddr& contact);
  // A response to request: Vias, From, To (tagged unless 100), Call-ID, CSeq,
  // Record-Route for dialog-making responses, Timestamp for 100.
  static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int responseCode,
                                                  const Data& reason = Data::Empty);
  static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                           const Data& reason = Data::Empty);
  static std::unique_ptr<SipMessage> makeCancel(const SipMessage& request);
  // The ACK for a non-2xx final response to an INVITE.
  static std::unique_ptr<SipMessage> makeFailureAck(const SipMessage& request,
                                                    const SipMessage& response);

  // The magic cookie followed by random characters.
  static Data computeUniqueBranch();
  static Data computeCallId();
  static Data computeTag(int numBytes);
  // The standard reason phrase of a status code (empty for unknown codes).
  static void getResponseCodeReason(int responseCode, Data& reason);

  // --- Digest authentication ---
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

  // Client side: credentials answering challenge for request. nonceCount is
  // the count used with this nonce so far; it is raised and printed as nc.
  // An empty cnonce gets a random one. Throws ParseException for a malformed
  // challenge.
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

  // Server side.
  // timestamp ":" digest over the timestamp and this process's secret.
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
