/*
 * Checks digest authentication from both ends. Response hashes are compared with published vectors
 * and with hashes put together by hand, then whole challenges and answers are passed between
 * client and server code as message text. Credentials built by hand with a chosen issue time cover
 * nonce age, forgery and missing parameters. Server checks work from the request, the realm and
 * the password, so a request must carry everything else that was hashed.
 */
#include "stack/DigestAuth.hxx"

#include <gtest/gtest.h>

#include "rutil/ResipClock.hxx"
#include "stack/Helper.hxx"

using namespace resip;

namespace {

// RFC 7616 section 3.9.1.
const char* const kUser = "Mufasa";
const char* const kRealm = "http-auth@example.org";
const char* const kPassword = "Circle of Life";
const char* const kNonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const char* const kCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

std::unique_ptr<SipMessage> makeInvite() {
  auto request = Helper::makeRequest(NameAddr("<sip:bob@example.com>"),
                                     NameAddr("<sip:alice@example.com>"), INVITE);
  request->header(h_Vias).front().sentHost() = "192.0.2.1";
  return request;
}

}  // namespace

TEST(DigestAuthTest, Rfc7616Vectors) {
  struct Case {
    const char* algorithm;
    const char* response;
  } cases[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  // The rows differ in the algorithm alone. Under qop "auth" the body takes no part in the hash,
  // so the last argument has no influence on the response.
  for (const Case& c : cases) {
    EXPECT_EQ(DigestAuth::makeResponseDigest(c.algorithm, kUser, kPassword, kRealm, "GET",
                                             "/dir/index.html", kNonce, "auth", kCnonce, "00000001",
                                             Data::Empty),
              c.response)
        << c.algorithm;
  }
}

TEST(DigestAuthTest, Rfc2617WithoutQopAndSessionVariants) {
  // RFC 2069 form: H(H(A1):nonce:H(A2)).
  Data ha1 = Data("u:r:p").md5();
  Data ha2 = Data("REGISTER:sip:r").md5();
  // Without a qop neither a nonce count nor a cnonce enters the hash, so the call stops at the
  // nonce.
  EXPECT_EQ(DigestAuth::makeResponseMD5("u", "p", "r", "REGISTER", "sip:r", "n"),
            (ha1 + ":n:" + ha2).md5());
  // -sess: H(A1) becomes H(H(u:r:p):nonce:cnonce).
  Data sessHa1 = (Data("u:r:p").sha256() + ":n:c").sha256();
  // The session variant changes A1 alone; A2 is still method and URI, hashed with the same
  // algorithm.
  Data sessHa2 = Data("INVITE:sip:b").sha256();
  EXPECT_EQ(DigestAuth::makeResponseDigest("SHA-256-sess", "u", "p", "r", "INVITE", "sip:b", "n",
                                           "auth", "c", "00000001", Data::Empty),
            (sessHa1 + ":n:00000001:c:auth:" + sessHa2).sha256());
  EXPECT_EQ(DigestAuth::digestHash("SHA-512-256", "abc"), Data("abc").sha512_256());
  // An algorithm that is not supported gives an empty digest rather than an exception, so callers
  // have to test for it.
  EXPECT_TRUE(DigestAuth::digestHash("SHA-1", "abc").empty());
}

TEST(DigestAuthTest, AuthIntCoversTheBody) {
  Data withBody = DigestAuth::makeResponseMD5("u", "p", "r", "MESSAGE", "sip:b", "n", "auth-int",
                                              "c", "00000001", "hello");
  // Under auth-int A2 grows by the hash of the body: H(method:uri:H(body)). A change of one
  // letter, "hello" to "hellO", therefore changes the response.
  Data ha2 = (Data("MESSAGE:sip:b:") + Data("hello").md5()).md5();
  EXPECT_EQ(withBody, (Data("u:r:p").md5() + ":n:00000001:c:auth-int:" + ha2).md5());
  EXPECT_NE(withBody, DigestAuth::makeResponseMD5("u", "p", "r", "MESSAGE", "sip:b", "n",
                                                  "auth-int", "c", "00000001", "hellO"));
}

TEST(DigestAuthTest, ClientAnswersServerChallengeForEachAlgorithm) {
  // One round trip per algorithm: the server's challenge is written out and parsed, the client
  // answers it, and that request is written out and parsed again before the server judges it.
  // Quoting and encoding of the parameters are thus tested along with the hashes.
  for (const char* algorithm : {"MD5", "MD5-sess", "SHA-256", "SHA-512-256"}) {
    SCOPED_TRACE(algorithm);
    auto request = makeInvite();
    auto challenge =
        DigestAuth::makeChallenge(*request, "example.com", true, false, false, algorithm);
    auto onWire = SipMessage::make(challenge->toData(), true);
    ASSERT_NE(onWire, nullptr);
    // The count is raised before it is used, so starting from 0 the first answer carries 00000001.
    unsigned int nonceCount = 0;
    DigestAuth::addAuthorization(*request, *onWire, "alice", "secret", Data::Empty, nonceCount);
    EXPECT_EQ(nonceCount, 1u);
    auto received = SipMessage::make(request->toData(), true);
    ASSERT_NE(received, nullptr);
    const Auth& auth = received->header(h_Authorizations).front();
    EXPECT_EQ(auth.param(p_qop), "auth");
    EXPECT_EQ(auth.param(p_nc), "00000001");
    EXPECT_EQ(DigestAuth::authenticateRequest(*received, "example.com", "secret"),
              DigestAuth::Authenticated);
    // The same credentials must fail once the server's password or realm differs from what the
    // client hashed.
    EXPECT_EQ(DigestAuth::authenticateRequest(*received, "example.com", "wrong"),
              DigestAuth::Failed);
    EXPECT_EQ(DigestAuth::authenticateRequest(*received, "other.realm", "secret"),
              DigestAuth::Failed);
  }
}

// Credentials for bob's INVITE answering a nonce stamped at issued (wall-clock
// seconds).
std::unique_ptr<SipMessage> answerNonceIssuedAt(uint64_t issued) {
  // Filled in by hand because addAuthorization would answer a nonce stamped with the present time,
  // while the callers need to choose its age.
  auto request = makeInvite();
  Auth auth;
  auth.scheme() = "Digest";
  auth.param(p_username) = "alice";
  auth.param(p_realm) = "example.com";
  auth.param(p_uri) = "sip:bob@example.com";
  // The nonce is made from this very request, so that the server can rebuild it from the request
  // and the time and find it equal.
  auth.param(p_nonce) = DigestAuth::makeNonce(*request, Data(issued));
  auth.param(p_response) = DigestAuth::makeResponseMD5("alice", "secret", "example.com", "INVITE",
                                                       "sip:bob@example.com", auth.param(p_nonce));
  request->header(h_Authorizations).push_back(auth);
  return request;
}

// Nonces carry wall-clock seconds, so their age does not depend on how long
// the machine has been up and survives a restart of the process.
TEST(DigestAuthTest, NonceTimesAreWallClockSeconds) {
  // Read before the challenge is made, so the nonce can't carry an earlier second; the 5 seconds
  // allowed below leave room for a slow machine.
  const uint64_t now = ResipClock::getSystemTimeSecs();
  auto challenge = DigestAuth::makeWWWChallenge(*makeInvite(), "example.com");
  const Data& nonce = challenge->header(h_WWWAuthenticates).front().param(p_nonce);
  // The issue time is the decimal text before the first colon of the nonce.
  const uint64_t issued = nonce.substr(0, nonce.find(':')).convertUInt64();
  EXPECT_GE(issued, now);
  EXPECT_LE(issued, now + 5);

  // An expiresDelta of 0 sets no limit, so a nonce 3600 seconds old still passes; with a limit of
  // 60 the same age gives Expired, since 3600 is more than 60.
  struct Case {
    const char* name;
    uint64_t age;
    int expiresDelta;
    DigestAuth::AuthResult result;
  } cases[] = {
      {"fresh", 0, 60, DigestAuth::Authenticated},
      {"an hour old, no limit", 3600, 0, DigestAuth::Authenticated},
      {"an hour old, a minute allowed", 3600, 60, DigestAuth::Expired},
      {"ten seconds old, five allowed", 10, 5, DigestAuth::Expired},
  };
  for (const Case& c : cases) {
    auto request = answerNonceIssuedAt(ResipClock::getSystemTimeSecs() - c.age);
    EXPECT_EQ(DigestAuth::authenticateRequest(*request, "example.com", "secret", c.expiresDelta),
              c.result)
        << c.name;
  }
}

TEST(DigestAuthTest, ServerSpotsForgedAndMalformedCredentials) {
  auto request = answerNonceIssuedAt(ResipClock::getSystemTimeSecs());
  // The time part is well formed, but what follows the colon is not what the server would derive
  // for this request.
  request->header(h_Authorizations).front().param(p_nonce) = "1000:forged";
  EXPECT_EQ(DigestAuth::authenticateRequest(*request, "example.com", "secret"), DigestAuth::Failed);
  // The forged nonce is still in place, so BadlyFormed shows that a missing parameter is reported
  // ahead of a wrong nonce.
  request->header(h_Authorizations).front().remove(p_response);
  EXPECT_EQ(DigestAuth::authenticateRequest(*request, "example.com", "secret"),
            DigestAuth::BadlyFormed);

  auto stale = DigestAuth::makeWWWChallenge(*request, "example.com", true, true);
  // A stale challenge is still a 401; the client tells it from a first challenge by this flag.
  EXPECT_TRUE(DigestAuth::isStale(stale->header(h_WWWAuthenticates).front()));
  EXPECT_EQ(stale->header(h_StatusLine).statusCode(), 401);
}

TEST(DigestAuthTest, ChallengeWithOnlyAuthIntSignsTheBody) {
  auto request = Helper::makeRequest(NameAddr("<sip:bob@example.com>"),
                                     NameAddr("<sip:alice@example.com>"), MESSAGE);
  request->setContents(Contents::createContents(Mime("text", "plain"), "hi"));
  Auth challenge;
  challenge.scheme() = "Digest";
  challenge.param(p_realm) = "r";
  challenge.param(p_nonce) = "n";
  // With auth-int as the sole offer the client can't fall back to auth and has to hash the body
  // "hi".
  challenge.param(p_qopOptions) = "auth-int";
  // A count carried over from earlier requests: 4 becomes 5 and is written with eight digits, as
  // 00000005, in the hash too.
  unsigned int count = 4;
  Data countText;
  Auth answer =
      DigestAuth::makeChallengeResponseAuth(*request, "u", "p", challenge, "c", count, countText);
  EXPECT_EQ(countText, "00000005");
  EXPECT_EQ(answer.param(p_qop), "auth-int");
  EXPECT_EQ(answer.param(p_response),
            DigestAuth::makeResponseMD5("u", "p", "r", "MESSAGE", "sip:bob@example.com", "n",
                                        "auth-int", "c", "00000005", "hi"));
}
