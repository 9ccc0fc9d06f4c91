#include "stack/Helper.hxx"

#include <cstdio>

#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/Timer.hxx"

namespace resip {

namespace {

// Secret of this process behind the nonces it issues.
const Data& nonceSecret() {
  static const Data secret = Random::getCryptoRandomHex(16);
  return secret;
}

bool isSess(const Data& algorithm) {
  return algorithm.size() > 5 && isEqualNoCase(algorithm.substr(algorithm.size() - 5), "-sess");
}

Data baseAlgorithm(const Data& algorithm) {
  if (algorithm.empty()) {
    return "MD5";
  }
  return isSess(algorithm) ? algorithm.substr(0, algorithm.size() - 5) : algorithm;
}

Data hashA2(const Data& algorithm, const Data& method, const Data& digestUri, const Data& qop,
            const Data& entityBody) {
  Data a2 = method + ":" + digestUri;
  if (isEqualNoCase(qop, "auth-int")) {
    a2 += ":";
    a2 += Helper::digestHash(algorithm, entityBody);
  }
  return Helper::digestHash(algorithm, a2);
}

// The qop to answer with: auth when offered, else auth-int; empty for
// challenges without qop (RFC 2069 compatibility).
Data chooseQop(const Data& options) {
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

Data methodText(const SipMessage& request) {
  MethodTypes method = request.method();
  return method == UNKNOWN ? request.methodStr() : getMethodName(method);
}

Data requestUriText(const SipMessage& request) {
  Data uri;
  request.header(h_RequestLine).uri().encode(uri);
  return uri;
}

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

struct ReasonPhrase {
  int code;
  const char* reason;
};

const ReasonPhrase kReasons[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {199, "Early Dialog Terminated"},
    {200, "OK"},
    {202, "Accepted"},
    {204, "No Notification"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {412, "Conditional Request Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {422, "Session Interval Too Small"},
    {423, "Interval Too Brief"},
    {430, "Flow Failed"},
    {439, "First Hop Lacks Outbound Support"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {489, "Bad Event"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {580, "Precondition Failure"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
};

}  // namespace

Data Helper::computeUniqueBranch() {
  return Data(Parameter::MagicCookie) + Random::getRandomHex(8);
}

Data Helper::computeCallId() {
  return Random::getRandomHex(16);
}

Data Helper::computeTag(int numBytes) {
  return Random::getRandomHex(static_cast<unsigned int>(numBytes > 0 ? numBytes : 4));
}

void Helper::getResponseCodeReason(int responseCode, Data& reason) {
  reason.clear();
  for (const ReasonPhrase& phrase : kReasons) {
    if (phrase.code == responseCode) {
      reason = phrase.reason;
      return;
    }
  }
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                const NameAddr& contact, MethodTypes method) {
  auto request = makeRequest(target, from, method);
  request->header(h_Contacts).push_back(contact);
  return request;
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                MethodTypes method) {
  auto request = std::make_unique<SipMessage>();
  request->header(h_RequestLine) = RequestLine(method);
  request->header(h_RequestLine).uri() = target.uri();
  request->header(h_To) = target;
  request->header(h_From) = from;
  request->header(h_From).param(p_tag) = computeTag(4);
  request->header(h_CallId).value() = computeCallId();
  request->header(h_CSeq).sequence() = 1;
  request->header(h_CSeq).method() = method;
  request->header(h_MaxForwards).value() = 70;
  Via via;
  via.param(p_branch).reset(Random::getRandomHex(8));
  request->header(h_Vias).push_back(via);
  return request;
}

std::unique_ptr<SipMessage> Helper::makeRegister(const NameAddr& to, const NameAddr& from,
                                                 const NameAddr& contact) {
  auto request = makeRequest(to, from, contact, REGISTER);
  Uri& requestUri = request->header(h_RequestLine).uri();
  requestUri.user().clear();
  requestUri.password().clear();
  return request;
}

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const Data& reason) {
  StatusLine& status = response.header(h_StatusLine);
  status.statusCode() = responseCode;
  if (reason.empty()) {
    getResponseCodeReason(responseCode, status.reason());
  } else {
    status.reason() = reason;
  }
  response.header(h_Vias) = request.header(h_Vias);
  response.header(h_To) = request.header(h_To);
  response.header(h_From) = request.header(h_From);
  response.header(h_CallId) = request.header(h_CallId);
  response.header(h_CSeq) = request.header(h_CSeq);
  // RFC 3261 section 8.2.6.2: the UAS tags the To of every response but 100.
  if (responseCode > 100 && !response.header(h_To).exists(p_tag)) {
    response.header(h_To).param(p_tag) = computeTag(4);
  }
  if (responseCode > 100 && responseCode < 300 && request.exists(h_RecordRoutes)) {
    response.header(h_RecordRoutes) = request.header(h_RecordRoutes);
  }
  if (responseCode == 100 && request.exists(h_Timestamp)) {
    response.header(h_Timestamp) = request.header(h_Timestamp);
  }
}

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int responseCode,
                                                 const Data& reason) {
  auto response = std::make_unique<SipMessage>();
  makeResponse(*response, request, responseCode, reason);
  return response;
}

std::unique_ptr<SipMessage> Helper::makeCancel(const SipMessage& request) {
  auto cancel = std::make_unique<SipMessage>();
  cancel->header(h_RequestLine) = RequestLine(CANCEL);
  cancel->header(h_RequestLine).uri() = request.header(h_RequestLine).uri();
  cancel->header(h_CallId) = request.header(h_CallId);
  cancel->header(h_To) = request.header(h_To);
  cancel->header(h_From) = request.header(h_From);
  cancel->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
  cancel->header(h_CSeq).method() = CANCEL;
  cancel->header(h_MaxForwards).value() = 70;
  cancel->header(h_Vias).push_back(request.header(h_Vias).front());
  if (request.exists(h_Routes)) {
    cancel->header(h_Routes) = request.header(h_Routes);
  }
  return cancel;
}

std::unique_ptr<SipMessage> Helper::makeFailureAck(const SipMessage& request,
                                                   const SipMessage& response) {
  auto ack = std::make_unique<SipMessage>();
  ack->header(h_RequestLine) = RequestLine(ACK);
  ack->header(h_RequestLine).uri() = request.header(h_RequestLine).uri();
  ack->header(h_CallId) = request.header(h_CallId);
  ack->header(h_From) = request.header(h_From);
  ack->header(h_To) = response.header(h_To);
  ack->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
  ack->header(h_CSeq).method() = ACK;
  ack->header(h_MaxForwards).value() = 70;
  ack->header(h_Vias).push_back(request.header(h_Vias).front());
  if (request.exists(h_Routes)) {
    ack->header(h_Routes) = request.header(h_Routes);
  }
  return ack;
}

bool Helper::isAlgorithmSupported(const Data& algorithm) {
  Data base = baseAlgorithm(algorithm);
  return isEqualNoCase(base, "MD5") || isEqualNoCase(base, "SHA-256") ||
         isEqualNoCase(base, "SHA-512-256");
}

Data Helper::digestHash(const Data& algorithm, const Data& text) {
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
  return Data::Empty;
}

Data Helper::makeResponseDigestFromHa1(const Data& algorithm, const Data& ha1, const Data& method,
                                       const Data& digestUri, const Data& nonce, const Data& qop,
                                       const Data& cnonce, const Data& nonceCount,
                                       const Data& entityBody) {
  Data sessionHa1 = ha1;
  if (isSess(algorithm)) {
    sessionHa1 = digestHash(algorithm, ha1 + ":" + nonce + ":" + cnonce);
  }
  Data ha2 = hashA2(algorithm, method, digestUri, qop, entityBody);
  Data text = sessionHa1 + ":" + nonce + ":";
  if (!qop.empty()) {
    text += nonceCount + ":" + cnonce + ":" + qop + ":";
  }
  text += ha2;
  return digestHash(algorithm, text);
}

Data Helper::makeResponseDigest(const Data& algorithm, const Data& username, const Data& password,
                                const Data& realm, const Data& method, const Data& digestUri,
                                const Data& nonce, const Data& qop, const Data& cnonce,
                                const Data& nonceCount, const Data& entityBody) {
  Data ha1 = digestHash(algorithm, username + ":" + realm + ":" + password);
  return makeResponseDigestFromHa1(algorithm, ha1, method, digestUri, nonce, qop, cnonce,
                                   nonceCount, entityBody);
}

Data Helper::makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                             const Data& method, const Data& digestUri, const Data& nonce,
                             const Data& qop, const Data& cnonce, const Data& nonceCount,
                             const Data& entityBody) {
  return makeResponseDigest("MD5", username, password, realm, method, digestUri, nonce, qop, cnonce,
                            nonceCount, entityBody);
}

Auth Helper::makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                       const Data& password, const Auth& challenge,
                                       const Data& cnonce, unsigned int& nonceCount,
                                       Data& nonceCountString) {
  Data algorithm = challenge.exists(p_algorithm) ? challenge.param(p_algorithm) : Data("MD5");
  Data realm = challenge.exists(p_realm) ? challenge.param(p_realm) : Data::Empty;
  Data nonce = challenge.exists(p_nonce) ? challenge.param(p_nonce) : Data::Empty;
  Data qop = challenge.exists(p_qopOptions) ? chooseQop(challenge.param(p_qopOptions)) : Data();
  Data uri = requestUriText(request);

  Auth auth;
  auth.scheme() = "Digest";
  auth.param(p_username) = username;
  auth.param(p_realm) = realm;
  auth.param(p_nonce) = nonce;
  auth.param(p_uri) = uri;
  Data usedCnonce;
  if (!qop.empty()) {
    ++nonceCount;
    char count[9];
    snprintf(count, sizeof(count), "%08x", nonceCount);
    nonceCountString = count;
    usedCnonce = cnonce.empty() ? Random::getRandomHex(8) : cnonce;
  }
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
  if (challenge.exists(p_opaque)) {
    auth.param(p_opaque) = challenge.param(p_opaque);
  }
  return auth;
}

void Helper::addAuthorization(SipMessage& request, const SipMessage& challenge,
                              const Data& username, const Data& password, const Data& cnonce,
                              unsigned int& nonceCount) {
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

bool Helper::isStale(const Auth& challenge) {
  return challenge.exists(p_stale) && isEqualNoCase(challenge.param(p_stale), "true");
}

Data Helper::makeNonce(const SipMessage&, const Data& timestamp) {
  return timestamp + ":" + (timestamp + ":" + nonceSecret()).md5();
}

std::unique_ptr<SipMessage> Helper::makeChallenge(const SipMessage& request, const Data& realm,
                                                  bool useAuth, bool stale, bool proxy,
                                                  const Data& algorithm) {
  auto response = makeResponse(request, proxy ? 407 : 401);
  Auth auth;
  auth.scheme() = "Digest";
  auth.param(p_realm) = realm;
  auth.param(p_nonce) =
      makeNonce(request, Data(static_cast<unsigned long long>(Timer::getTimeSecs())));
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

std::unique_ptr<SipMessage> Helper::makeWWWChallenge(const SipMessage& request, const Data& realm,
                                                     bool useAuth, bool stale) {
  return makeChallenge(request, realm, useAuth, stale, false);
}

std::unique_ptr<SipMessage> Helper::makeProxyChallenge(const SipMessage& request, const Data& realm,
                                                       bool useAuth, bool stale) {
  return makeChallenge(request, realm, useAuth, stale, true);
}

std::pair<Helper::AuthResult, Data> Helper::advancedAuthenticateRequest(const SipMessage& request,
                                                                        const Data& realm,
                                                                        const Data& ha1,
                                                                        int expiresDelta,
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
    if (colon == Data::npos || makeNonce(request, nonce.substr(0, colon)) != nonce) {
      return {Failed, username};
    }
    uint64_t issued = nonce.substr(0, colon).convertUInt64();
    if (expiresDelta > 0 && Timer::getTimeSecs() > issued + static_cast<uint64_t>(expiresDelta)) {
      return {Expired, username};
    }
    Data algorithm = auth->exists(p_algorithm) ? auth->param(p_algorithm) : Data("MD5");
    if (!isAlgorithmSupported(algorithm)) {
      return {BadlyFormed, username};
    }
    Data qop = auth->exists(p_qop) ? auth->param(p_qop) : Data::Empty;
    Data cnonce = auth->exists(p_cnonce) ? auth->param(p_cnonce) : Data::Empty;
    Data nc = auth->exists(p_nc) ? auth->param(p_nc) : Data::Empty;
    if (!qop.empty() && (cnonce.empty() || nc.empty())) {
      return {BadlyFormed, username};
    }
    Data body = isEqualNoCase(qop, "auth-int") ? request.getRawBody() : Data::Empty;
    Data expected = makeResponseDigestFromHa1(algorithm, ha1, methodText(request),
                                              auth->param(p_uri), nonce, qop, cnonce, nc, body);
    if (isEqualNoCase(expected, auth->param(p_response))) {
      return {Authenticated, username};
    }
    return {Failed, username};
  } catch (const BaseException& e) {
    DebugLog(<< "Malformed credentials: " << e);
    return {BadlyFormed, Data::Empty};
  }
}

Helper::AuthResult Helper::authenticateRequest(const SipMessage& request, const Data& realm,
                                               const Data& password, int expiresDelta,
                                               bool proxyAuthorization) {
  try {
    const Auth* auth = findCredentials(request, realm, proxyAuthorization);
    if (auth == nullptr || !auth->exists(p_username)) {
      return auth == nullptr ? Failed : BadlyFormed;
    }
    Data algorithm = auth->exists(p_algorithm) ? auth->param(p_algorithm) : Data("MD5");
    Data ha1 = digestHash(algorithm, auth->param(p_username) + ":" + realm + ":" + password);
    return advancedAuthenticateRequest(request, realm, ha1, expiresDelta, proxyAuthorization).first;
  } catch (const BaseException& e) {
    DebugLog(<< "Malformed credentials: " << e);
    return BadlyFormed;
  }
}

}  // namespace resip
