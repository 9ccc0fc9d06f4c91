/*
 * Implements both sides of SIP digest authentication. As a client, addAuthorization turns the
 * challenges of a 401 or 407 into credentials. As a server, makeChallenge issues a nonce and the
 * authenticate methods recompute the response from the credentials and compare. Both sides meet in
 * makeResponseDigestFromHa1, so they hash the same text. No nonce is stored: it carries its time
 * of issue and a hash over that time and a process-wide secret, which is enough to recognise it
 * later.
 */
#include "stack/DigestAuth.hxx"

#include <cstdio>

#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/ResipClock.hxx"
#include "stack/Helper.hxx"

namespace resip {

namespace {

// Secret of this process behind the nonces it issues.
const Data& nonceSecret() {
  // Made on first use and kept until the process ends. Nonces from an earlier run therefore no
  // longer verify, and those clients are challenged again.
  static const Data secret = Random::getCryptoRandomHex(16);
  return secret;
}

bool isSess(const Data& algorithm) {
  // The length test keeps substr in range and means that "-sess" alone, with no algorithm before
  // it, does not count.
  return algorithm.size() > 5 && isEqualNoCase(algorithm.substr(algorithm.size() - 5), "-sess");
}

// The hash function behind an algorithm name: "MD5-sess" has 8 characters, and dropping the last 5
// leaves "MD5". An empty name means MD5, the default of digest authentication.
Data baseAlgorithm(const Data& algorithm) {
  if (algorithm.empty()) {
    return "MD5";
  }
  return isSess(algorithm) ? algorithm.substr(0, algorithm.size() - 5) : algorithm;
}

Data hashA2(const Data& algorithm, const Data& method, const Data& digestUri, const Data& qop,
            const Data& entityBody) {
  Data a2 = method + ":" + digestUri;
  // With auth-int the hash of the body joins the text, giving method:uri:H(body), so that a
  // changed body changes the response. Otherwise the text is method:uri.
  if (isEqualNoCase(qop, "auth-int")) {
    a2 += ":";
    a2 += DigestAuth::digestHash(algorithm, entityBody);
  }
  return DigestAuth::digestHash(algorithm, a2);
}

Data methodText(const SipMessage& request) {
  MethodTypes method = request.method();
  // An extension method has no name of its own in the enumeration, so its text comes from the
  // message; the peer hashes the method as it was sent.
  return method == UNKNOWN ? request.methodStr() : getMethodName(method);
}

Data requestUriText(const SipMessage& request) {
  Data uri;
  request.header(h_RequestLine).uri().encode(uri);
  return uri;
}

// Proxy and end-server credentials live in different headers, and only the one asked for is
// searched. The realm must match exactly, and the first match wins. The result points into the
// request and is valid only as long as its header is. Null means that there are no credentials for
// this realm.
const Auth* findCredentials(const SipMessage& request, const Data& realm, bool proxy) {
  const ParserContainer<Auth>* credentials = nullptr;
  if (proxy && request.exists(h_ProxyAuthorizations)) {
    credentials = &request.header(h_ProxyAuthorizations);
  } else if (!proxy && request.exists(h_Authorizations)) {
    credentials = &request.header(h_Authorizations);
  }
  if (credentials == nullptr) {
    return nullptr;
  }
  for (const Auth& auth : *credentials) {
    if (auth.exists(p_realm) && auth.param(p_realm) == realm) {
      return &auth;
    }
  }
  return nullptr;
}

}  // namespace

// Picks from a comma-separated list, preferring auth wherever it stands. For "auth-int, auth" the
// first token only sets authInt; the search goes on at index 9, the token is trimmed to "auth",
// and that is returned. An empty result means that neither is offered and the response is made
// without qop.
Data DigestAuth::chooseQop(const Data& options) {
  bool authInt = false;
  Data::size_type start = 0;
  while (start <= options.size()) {
    Data::size_type comma = options.find(',', start);
    Data::size_type end = comma == Data::npos ? options.size() : comma;
    Data token = options.substr(start, end - start);
    token.trim();
    if (isEqualNoCase(token, "auth")) {
      return "auth";
    }
    authInt = authInt || isEqualNoCase(token, "auth-int");
    if (comma == Data::npos) {
      break;
    }
    start = comma + 1;
  }
  return authInt ? Data("auth-int") : Data::Empty;
}

bool DigestAuth::isAlgorithmSupported(const Data& algorithm) {
  Data base = baseAlgorithm(algorithm);
  return isEqualNoCase(base, "MD5") || isEqualNoCase(base, "SHA-256") ||
         isEqualNoCase(base, "SHA-512-256");
}

Data DigestAuth::digestHash(const Data& algorithm, const Data& text) {
  Data base = baseAlgorithm(algorithm);
  if (isEqualNoCase(base, "MD5")) {
    return text.md5();
  }
  if (isEqualNoCase(base, "SHA-256")) {
    return text.sha256();
  }
  if (isEqualNoCase(base, "SHA-512-256")) {
    return text.sha512_256();
  }
  // An unknown algorithm gives an empty text rather than an error, so a caller must check
  // isAlgorithmSupported before relying on the hash.
  return Data::Empty;
}

Data DigestAuth::makeResponseDigestFromHa1(const Data& algorithm, const Data& ha1,
                                           const Data& method, const Data& digestUri,
                                           const Data& nonce, const Data& qop, const Data& cnonce,
                                           const Data& nonceCount, const Data& entityBody) {
  Data sessionHa1 = ha1;
  // The session variants mix both nonces into HA1. It is done here, so callers pass the plain hash
  // of username:realm:password for these algorithms too.
  if (isSess(algorithm)) {
    sessionHa1 = digestHash(algorithm, ha1 + ":" + nonce + ":" + cnonce);
  }
  Data ha2 = hashA2(algorithm, method, digestUri, qop, entityBody);
  Data text = sessionHa1 + ":" + nonce + ":";
  // With qop the hashed text is HA1:nonce:nc:cnonce:qop:HA2; without it, the older form
  // HA1:nonce:HA2. Order and separators are fixed by the standard, and any difference makes the
  // peer's result differ.
  if (!qop.empty()) {
    text += nonceCount + ":" + cnonce + ":" + qop + ":";
  }
  text += ha2;
  return digestHash(algorithm, text);
}

Data DigestAuth::makeResponseDigest(const Data& algorithm, const Data& username,
                                    const Data& password, const Data& realm, const Data& method,
                                    const Data& digestUri, const Data& nonce, const Data& qop,
                                    const Data& cnonce, const Data& nonceCount,
                                    const Data& entityBody) {
  Data ha1 = digestHash(algorithm, username + ":" + realm + ":" + password);
  return makeResponseDigestFromHa1(algorithm, ha1, method, digestUri, nonce, qop, cnonce,
                                   nonceCount, entityBody);
}

Data DigestAuth::makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                                 const Data& method, const Data& digestUri, const Data& nonce,
                                 const Data& qop, const Data& cnonce, const Data& nonceCount,
                                 const Data& entityBody) {
  return makeResponseDigest("MD5", username, password, realm, method, digestUri, nonce, qop, cnonce,
                            nonceCount, entityBody);
}

Auth DigestAuth::makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                           const Data& password, const Auth& challenge,
                                           const Data& cnonce, unsigned int& nonceCount,
                                           Data& nonceCountString) {
  // A missing algorithm is hashed as MD5, but the parameter is sent back only if the challenge had
  // it.
  Data algorithm = challenge.exists(p_algorithm) ? challenge.param(p_algorithm) : Data("MD5");
  Data realm = challenge.exists(p_realm) ? challenge.param(p_realm) : Data::Empty;
  Data nonce = challenge.exists(p_nonce) ? challenge.param(p_nonce) : Data::Empty;
  Data qop = challenge.exists(p_qopOptions) ? DigestAuth::chooseQop(challenge.param(p_qopOptions))
                                            : Data();
  // The same text goes into the uri parameter and into the hash; the server hashes the parameter,
  // so the two must not differ.
  Data uri = requestUriText(request);

  Auth auth;
  auth.scheme() = "Digest";
  auth.param(p_username) = username;
  auth.param(p_realm) = realm;
  auth.param(p_nonce) = nonce;
  auth.param(p_uri) = uri;
  Data usedCnonce;
  if (!qop.empty()) {
    // Raised before use, so a caller starting at 0 sends 1 first, written as "00000001". The
    // caller keeps the number for its next request. Without qop it is left as it is.
    ++nonceCount;
    // Eight hexadecimal digits and the terminating zero.
    char count[9];
    snprintf(count, sizeof(count), "%08x", nonceCount);
    nonceCountString = count;
    usedCnonce = cnonce.empty() ? Random::getRandomHex(8) : cnonce;
  }
  // chooseQop returns its own lower-case spelling, so an exact comparison is enough here. The body
  // must be final by now, since a later change would invalidate the response.
  Data body = qop == "auth-int" ? request.getRawBody() : Data::Empty;
  auth.param(p_response) =
      makeResponseDigest(algorithm, username, password, realm, methodText(request), uri, nonce, qop,
                         usedCnonce, nonceCountString, body);
  if (challenge.exists(p_algorithm)) {
    auth.param(p_algorithm) = algorithm;
  }
  if (!qop.empty()) {
    auth.param(p_cnonce) = usedCnonce;
    auth.param(p_qop) = qop;
    auth.param(p_nc) = nonceCountString;
  }
  // The server's opaque value goes back unchanged, as the standard asks.
  if (challenge.exists(p_opaque)) {
    auth.param(p_opaque) = challenge.param(p_opaque);
  }
  return auth;
}

void DigestAuth::addAuthorization(SipMessage& request, const SipMessage& challenge,
                                  const Data& username, const Data& password, const Data& cnonce,
                                  unsigned int& nonceCount) {
  // Appends one set of credentials to target for each Digest challenge with a supported algorithm.
  // Challenges it cannot answer are skipped, so one with an unknown algorithm does not keep the
  // others from being answered.
  auto answer = [&](const ParserContainer<Auth>& challenges, ParserContainer<Auth>& target) {
    for (const Auth& c : challenges) {
      if (!isEqualNoCase(c.scheme(), "Digest")) {
        continue;
      }
      Data algorithm = c.exists(p_algorithm) ? c.param(p_algorithm) : Data("MD5");
      if (!isAlgorithmSupported(algorithm)) {
        DebugLog(<< "Skipping challenge with algorithm " << algorithm);
        continue;
      }
      Data nonceCountString;
      target.push_back(makeChallengeResponseAuth(request, username, password, c, cnonce, nonceCount,
                                                 nonceCountString));
    }
  };
  if (challenge.exists(h_WWWAuthenticates)) {
    answer(challenge.header(h_WWWAuthenticates), request.header(h_Authorizations));
  }
  if (challenge.exists(h_ProxyAuthenticates)) {
    answer(challenge.header(h_ProxyAuthenticates), request.header(h_ProxyAuthorizations));
  }
}

// A stale challenge means that only the nonce was too old: the same password can be tried again
// with the new nonce, without asking the user.
bool DigestAuth::isStale(const Auth& challenge) {
  return challenge.exists(p_stale) && isEqualNoCase(challenge.param(p_stale), "true");
}

// For the timestamp 1000 the nonce is "1000:" followed by the MD5 of "1000:" and the secret. The
// request plays no part, so equal timestamps give equal nonces within one process.
Data DigestAuth::makeNonce(const SipMessage&, const Data& timestamp) {
  return timestamp + ":" + (timestamp + ":" + nonceSecret()).md5();
}

std::unique_ptr<SipMessage> DigestAuth::makeChallenge(const SipMessage& request, const Data& realm,
                                                      bool useAuth, bool stale, bool proxy,
                                                      const Data& algorithm) {
  // Status and header go together: 407 with Proxy-Authenticate, 401 with WWW-Authenticate. The
  // same flag decides both here and below.
  auto response = Helper::makeResponse(request, proxy ? 407 : 401);
  Auth auth;
  auth.scheme() = "Digest";
  auth.param(p_realm) = realm;
  auth.param(p_nonce) =
      makeNonce(request, Data(static_cast<unsigned long long>(ResipClock::getSystemTimeSecs())));
  auth.param(p_algorithm) = algorithm;
  if (useAuth) {
    auth.param(p_qopOptions) = "auth,auth-int";
  }
  if (stale) {
    auth.param(p_stale) = "true";
  }
  if (proxy) {
    response->header(h_ProxyAuthenticates).push_back(auth);
  } else {
    response->header(h_WWWAuthenticates).push_back(auth);
  }
  return response;
}

std::unique_ptr<SipMessage> DigestAuth::makeWWWChallenge(const SipMessage& request,
                                                         const Data& realm, bool useAuth,
                                                         bool stale) {
  return makeChallenge(request, realm, useAuth, stale, false);
}

std::unique_ptr<SipMessage> DigestAuth::makeProxyChallenge(const SipMessage& request,
                                                           const Data& realm, bool useAuth,
                                                           bool stale) {
  return makeChallenge(request, realm, useAuth, stale, true);
}

// Checks credentials against a known HA1, which must have been made with the algorithm the
// credentials name. The username is returned with failures too, as soon as it was read; only
// Authenticated says that it was proven.
std::pair<DigestAuth::AuthResult, Data> DigestAuth::advancedAuthenticateRequest(
    const SipMessage& request, const Data& realm, const Data& ha1, int expiresDelta,
    bool proxyAuthorization) {
  try {
    const Auth* auth = findCredentials(request, realm, proxyAuthorization);
    if (auth == nullptr) {
      return {Failed, Data::Empty};
    }
    if (!auth->exists(p_username) || !auth->exists(p_nonce) || !auth->exists(p_response) ||
        !auth->exists(p_uri)) {
      return {BadlyFormed, Data::Empty};
    }
    const Data& username = auth->param(p_username);
    const Data& nonce = auth->param(p_nonce);
    Data::size_type colon = nonce.find(':');
    // Rebuilding the nonce from its own timestamp shows whether this process issued it: a change
    // to either half makes the comparison fail.
    if (colon == Data::npos || makeNonce(request, nonce.substr(0, colon)) != nonce) {
      return {Failed, username};
    }
    // Read only after the nonce proved genuine, so the number is one that makeChallenge wrote.
    uint64_t issued = nonce.substr(0, colon).convertUInt64();
    // With a nonce issued at 1000 and a delta of 300, time 1300 is still accepted and 1301 is
    // Expired. A delta of 0 or less turns the age check off.
    if (expiresDelta > 0 &&
        ResipClock::getSystemTimeSecs() > issued + static_cast<uint64_t>(expiresDelta)) {
      return {Expired, username};
    }
    Data algorithm = auth->exists(p_algorithm) ? auth->param(p_algorithm) : Data("MD5");
    if (!isAlgorithmSupported(algorithm)) {
      return {BadlyFormed, username};
    }
    Data qop = auth->exists(p_qop) ? auth->param(p_qop) : Data::Empty;
    Data cnonce = auth->exists(p_cnonce) ? auth->param(p_cnonce) : Data::Empty;
    Data nc = auth->exists(p_nc) ? auth->param(p_nc) : Data::Empty;
    // Both values are part of the hashed text once qop is used, so the response cannot be checked
    // without them.
    if (!qop.empty() && (cnonce.empty() || nc.empty())) {
      return {BadlyFormed, username};
    }
    Data body = isEqualNoCase(qop, "auth-int") ? request.getRawBody() : Data::Empty;
    Data expected = makeResponseDigestFromHa1(algorithm, ha1, methodText(request),
                                              auth->param(p_uri), nonce, qop, cnonce, nc, body);
    // The response is hexadecimal text, and a peer may write its letters in either case.
    if (isEqualNoCase(expected, auth->param(p_response))) {
      return {Authenticated, username};
    }
    return {Failed, username};
  } catch (const BaseException& e) {
    // Reading a parameter can throw on malformed text; the peer's mistake becomes a result instead
    // of reaching the caller.
    DebugLog(<< "Malformed credentials: " << e);
    return {BadlyFormed, Data::Empty};
  }
}

// The variant for callers that hold the password: it derives HA1 with the algorithm the
// credentials name and leaves all further checks to advancedAuthenticateRequest.
DigestAuth::AuthResult DigestAuth::authenticateRequest(const SipMessage& request, const Data& realm,
                                                       const Data& password, int expiresDelta,
                                                       bool proxyAuthorization) {
  try {
    const Auth* auth = findCredentials(request, realm, proxyAuthorization);
    if (auth == nullptr || !auth->exists(p_username)) {
      // No credentials for the realm is an ordinary failure, while credentials without a username
      // are malformed.
      return auth == nullptr ? Failed : BadlyFormed;
    }
    Data algorithm = auth->exists(p_algorithm) ? auth->param(p_algorithm) : Data("MD5");
    // An unsupported algorithm yields an empty HA1 here, which is never compared: the call below
    // returns BadlyFormed before it computes a response.
    Data ha1 = digestHash(algorithm, auth->param(p_username) + ":" + realm + ":" + password);
    return advancedAuthenticateRequest(request, realm, ha1, expiresDelta, proxyAuthorization).first;
  } catch (const BaseException& e) {
    DebugLog(<< "Malformed credentials: " << e);
    return BadlyFormed;
  }
}

}  // namespace resip
