/*
 * Checks how digest challenges are answered, at two levels. Registrations through a whole dialog
 * layer meet a SIPp registrar or kamailio, where a "success" callback shows that the answer was
 * accepted. The last test calls the manager directly with parsed messages: handle() takes a
 * challenge into the state, and addAuthentication() then writes the credentials from that state
 * into a request. The manager has to be installed before the first REGISTER is sent.
 */
#include "dum/ClientAuthManager.hxx"

#include <gtest/gtest.h>

#include <string>

#include "dum/ClientAuthState.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/SipMessage.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::DumHarness;
using test::RegistrationRecorder;

class ChallengeTest : public ::testing::Test {
 protected:
  ChallengeTest() {
    mHarness.addTransport(UDP);
    mHarness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
    mHarness.dum().setClientRegistrationHandler(&mRecorder);
  }

  void registerAt(int port, const std::shared_ptr<UserProfile>& profile) {
    // The address of record carries SIPp's port, so the REGISTER goes straight there without an
    // outbound proxy.
    const NameAddr target(Data("<sip:alice@127.0.0.1:" + std::to_string(port) + ">"));
    mHarness.dum().send(mHarness.dum().makeRegistration(target, profile, 60));
  }

  DumHarness mHarness;
  RegistrationRecorder mRecorder;
};

// SIPp checks the answers: the SHA-256 challenge of two, qop auth with
// cnonce, nc and opaque, then the stale challenge's new nonce, then the
// challenge to a refresh, answered once with nonce count 1.
TEST_F(ChallengeTest, TheStrongestChallengeIsAnsweredAndAStaleOneAgain) {
  auto registrar = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/registrar_challenges.xml", "u1");
  ASSERT_TRUE(registrar);
  auto profile = mHarness.makeProfile("<sip:alice@127.0.0.1>");
  profile->setDigestCredential("127.0.0.1", "alice", "secret");
  registerAt(registrar.port, profile);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  // The handle comes from the first success, so that wait has to precede this call. Counts add up:
  // the refresh's own success makes the count 2.
  mRecorder.handle->requestRefresh();
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 2; }))
      << mRecorder.names();
  // SIPp exits with 0 when its scenario ran through without a failed call, so this is where its
  // checks reach the test.
  EXPECT_EQ(registrar.process->waitForExit(15000), 0);
}

TEST(ClientAuthManagerQopTest, AuthIntOnlyIsAnsweredOverTheBody) {
  test::KamailioOptions options;
  // With auth-int the digest also covers a hash of the body. A plain REGISTER has none, so the
  // hash is that of an empty body, which must still be included.
  options.qop = "auth-int";
  test::Kamailio kamailio(options);
  ASSERT_TRUE(kamailio.ready());
  DumHarness harness;
  harness.addTransport(UDP);
  harness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
  RegistrationRecorder recorder;
  harness.dum().setClientRegistrationHandler(&recorder);
  auto profile = harness.makeProfile("<sip:alice@127.0.0.1>");
  // The credential is filed under host and port, although the realm in the challenge is the bare
  // host. The answer therefore depends on the manager accepting an entry of another realm.
  profile->setDigestCredential(Data(kamailio.hostPort()), "alice", test::Kamailio::password());
  profile->setOutboundProxy(Uri(Data("sip:" + kamailio.hostPort())));
  harness.dum().send(harness.dum().makeRegistration(profile->getDefaultFrom(), profile, 60));
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("success") == 1; })) << recorder.names();
}

TEST(ClientAuthManagerCredentialTest, AnAccountWithoutCredentialsAnswersNothing) {
  ClientAuthManager manager;
  ClientAuthState state;
  UserProfile profile;
  auto request = SipMessage::make(
      "REGISTER sip:127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:a@127.0.0.1>\r\nCall-ID: c\r\n"
      "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
  auto challenge = SipMessage::make(
      "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:a@127.0.0.1>;tag=2\r\nCall-ID: c\r\n"
      "CSeq: 1 REGISTER\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"
      "Content-Length: 0\r\n\r\n",
      true);
  ASSERT_TRUE(request && challenge);
  // Without a credential the challenge is refused and no realm is noted, so the same state can be
  // used again below.
  EXPECT_FALSE(manager.handle(profile, state, *challenge));
  EXPECT_TRUE(state.realms.empty());

  // With a credential of another realm, that one answers.
  profile.setDigestCredential("127.0.0.1:5060", "a", "pw");
  EXPECT_TRUE(manager.handle(profile, state, *challenge));
  // handle() changes the state and not the request; the header appears with this call.
  manager.addAuthentication(state, *request);
  ASSERT_TRUE(request->exists(h_Authorizations));
  EXPECT_EQ(request->header(h_Authorizations).front().param(p_username), "a");
  EXPECT_EQ(request->header(h_Authorizations).front().param(p_realm), "r");
  // A second challenge to the answered request is the end.
  EXPECT_FALSE(manager.handle(profile, state, *challenge));
}

}  // namespace
}  // namespace resip
