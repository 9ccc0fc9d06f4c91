// INFO and MESSAGE inside a call, and the nonce of a call's challenge,
// through the real dialog layer against SIPp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resiprocate/recon/CallFixture.hxx"
#include "stack/PlainContents.hxx"

namespace recon::test {
namespace {

// An INFO from the peer: its type and body, the answer it must get and the
// RFC 4733 event the host must hear (-1: none).
struct InfoCase {
  const char* name;
  const char* contentType;
  std::string body;
  const char* answer;
  int event;
};

class InfoTest : public CallFixture, public ::testing::WithParamInterface<InfoCase> {};

const InfoCase kInfos[] = {
    {"DtmfRelayKey", "application/dtmf-relay", "Signal=#\r\nDuration=160", "200", 11},
    {"DtmfRelayEventNumber", "application/dtmf-relay", "Signal=11\r\nDuration=160", "200", 11},
    {"DtmfRelayStar", "application/dtmf-relay", "Signal=*\r\nDuration=100", "200", 10},
    {"DtmfRelayLowerCaseLetter", "application/dtmf-relay", "Signal=d\r\nDuration=100", "200", 15},
    {"DtmfRelayDigitFlash", "application/dtmf-relay", "Signal=16\r\nDuration=100", "200", 16},
    // RFC 4733 section 2.3: event 9, end bit and volume 10, 800 ticks.
    {"TelephoneEvent", "audio/telephone-event", std::string("\x09\x8a\x03\x20", 4), "200", 9},
    {"HookFlash", "application/hook-flash", "Signal=hf", "200", 16},
    {"UnknownBody", "text/plain", "press five", "488", -1},
    {"DtmfRelayWithoutSignal", "application/dtmf-relay", "Duration=160", "488", -1},
    {"DtmfRelayEventOutOfRange", "application/dtmf-relay", "Signal=17", "488", -1},
};

TEST_P(InfoTest, DtmfReachesTheHostOthersAreRefused) {
  const InfoCase& c = GetParam();
  start();
  auto sipp = sippAnswers("call/callee_info.xml", {"-key", "ctype", c.contentType, "-key", "body",
                                                   c.body, "-key", "code", c.answer});
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  EXPECT_TRUE(peerPassed(sipp));  // it checked the answer, then ended the call
  RecordingConversationManager& m = manager();
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", handle)) << m.names();
  Record dtmf;
  if (c.event < 0) {
    EXPECT_EQ(m.count("onDtmfEvent"), 0u) << m.names();
    return;
  }
  ASSERT_TRUE(m.waitFor("onDtmfEvent", handle, 1000, 1, &dtmf)) << m.names();
  EXPECT_EQ(dtmf.code, c.event);
  EXPECT_TRUE(dtmf.flag1);  // the key is up
  EXPECT_EQ(m.count("onDtmfEvent"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Infos, InfoTest, ::testing::ValuesIn(kInfos),
                         [](const auto& info) { return std::string(info.param.name); });

class RequestTest : public CallFixture {};

// The peer's MESSAGE is taken (200) and reaches the host; ours, refused by
// the peer, comes back to the host with its body.
TEST_F(RequestTest, MessagesInsideTheCallBothWays) {
  start();
  auto sipp = sippAnswers("call/callee_message.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  RecordingConversationManager& m = manager();
  Record received;
  ASSERT_TRUE(m.waitFor("onReceiveIMFromParticipant", handle, 10000, 1, &received)) << m.names();
  EXPECT_EQ(received.text, "hello alice\r\n");
  m.sendIMToParticipant(handle, std::make_unique<resip::PlainContents>(resip::Data("hello bob")));
  Record failed;
  ASSERT_TRUE(m.waitFor("onParticipantSendIMFailure", handle, 10000, 1, &failed)) << m.names();
  EXPECT_EQ(failed.code, 415);
  EXPECT_EQ(failed.text, "hello bob");
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
}

TEST_F(RequestTest, MessageToAGoneCallIsDropped) {
  start();
  manager().sendIMToParticipant(999, std::make_unique<resip::PlainContents>(resip::Data("x")));
  manager().canAcceptCall(0);  // the command ran
  EXPECT_TRUE(manager().hooks().empty()) << manager().names();
}

// The nonce of the 407 that challenged the call's INVITE, which the dialog
// layer answered with the account's credentials.
TEST_F(RequestTest, TheCallKeepsTheNonceOfItsChallenge) {
  start([](ConversationProfile& p) { p.setDigestCredential("velto.test", "alice", "secret"); });
  auto sipp = sippAnswers("call/callee_challenge.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  RecordingConversationManager& m = manager();
  ASSERT_TRUE(m.waitFor("onParticipantConnected", handle)) << m.names();
  EXPECT_EQ(m.getCallNonce(handle).get(), "4711c0ffee0042");
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
}

}  // namespace
}  // namespace recon::test
