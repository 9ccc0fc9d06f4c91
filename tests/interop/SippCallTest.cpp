// Call signalling through the exported functions against SIPp on loopback,
// where the wire matters more than the audio: calls refused, cancelled,
// answered without offer, a hold crossing the peer's re-INVITE, offers no
// call can answer, SDP that cannot be read in an INVITE, a 200 or a
// re-INVITE, and single-call mode. Each case lists the events the host must
// hear, in order.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"
#include "velto/SettingsApi.h"

namespace velto_test {
namespace {

std::string callScenario(const std::string& name) {
  return std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + name;
}

// An event as a case expects it: kind and detail (empty: any detail).
struct Expected {
  std::string kind;
  std::string detail;
};

// The events of the call (the mixer's switches left out) match, in order.
void expectEvents(ModuleHost& host, uint32_t callId, const std::vector<Expected>& expected) {
  std::vector<CallEvent> heard;
  for (const CallEvent& event : host.events().callEvents(callId)) {
    if (event.kind != "switched") {
      heard.push_back(event);
    }
  }
  std::string names;
  for (const CallEvent& event : heard) {
    names += event.kind + "(" + event.detail + ") ";
  }
  ASSERT_EQ(heard.size(), expected.size()) << names;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard[i].kind, expected[i].kind) << names;
    if (!expected[i].detail.empty()) {
      EXPECT_EQ(heard[i].detail, expected[i].detail) << names;
    }
  }
}

// --- We call SIPp ---

struct OutgoingCase {
  const char* name;
  const char* scenario;
  // The INVITE carries no offer, so no media is needed before the answer.
  bool offerless;
  uint16_t inviteTimeoutSeconds;
  std::vector<Expected> events;
  // The least time from Call_Invite to the end.
  std::chrono::seconds atLeast;
};

void PrintTo(const OutgoingCase& c, std::ostream* out) {
  *out << c.name;
}

class SippOutgoingCallTest : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(SippOutgoingCallTest, HostHearsItsEvents) {
  const OutgoingCase& c = GetParam();
  auto bob = test_support::startSipp(callScenario(c.scenario), "u1");
  ASSERT_TRUE(bob);
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(bob.port), freeUdpPort());
  Acc_SetInviteWithoutOffer(acc, c.offerless ? 1 : 0);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  uint32_t callId = 0;
  const auto invited = std::chrono::steady_clock::now();
  ASSERT_EQ(host.call(accId, "bob", &callId, c.inviteTimeoutSeconds), 0);
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, nullptr, 15000));
  EXPECT_GE(std::chrono::steady_clock::now() - invited, c.atLeast);
  EXPECT_EQ(bob.process->waitForExit(5000), 0);
  expectEvents(host, callId, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SippOutgoingCallTest,
    ::testing::Values(OutgoingCase{"BusyCalleeEndsTheCallWith486",
                                   "module/callee_busy_offerless.xml",
                                   true,
                                   40,
                                   {{"terminated", "486"}},
                                   std::chrono::seconds(0)},
                      // The time-out of 1 s is raised to 5 s; the ringing call is then
                      // cancelled.
                      OutgoingCase{"InviteTimeOutCancelsARingingCall",
                                   "module/callee_rings_until_cancel.xml",
                                   true,
                                   1,
                                   {{"proceeding", "180 Ringing"}, {"terminated", "487"}},
                                   std::chrono::seconds(5)},
                      // The answer's SDP cannot be read: the 200 is acknowledged and the
                      // call ended with BYE, never connected.
                      OutgoingCase{"UnreadableAnswerIsEndedAfterTheAck",
                                   "call/callee_bad_answer.xml",
                                   false,
                                   40,
                                   {{"terminated", ""}},
                                   std::chrono::seconds(0)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- SIPp calls us ---

enum class HostDoes { Nothing, Accept, AcceptThenHold };

struct IncomingCase {
  const char* name;
  const char* scenario;
  std::vector<std::string> keys;  // -key name value pairs of the scenario
  // The account verifies incoming calls before the host hears of them.
  bool verify;
  HostDoes host;
  std::vector<Expected> events;
};

void PrintTo(const IncomingCase& c, std::ostream* out) {
  *out << c.name;
}

class SippIncomingCallTest : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(SippIncomingCallTest, HostHearsItsEvents) {
  const IncomingCase& c = GetParam();
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:5999", ourPort);
  Acc_SetVerifyIncomingCall(acc, c.verify ? 1 : 0);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  std::vector<std::string> arguments = {"127.0.0.1:" + std::to_string(ourPort), "-s", "alice"};
  for (size_t i = 0; i + 1 < c.keys.size(); i += 2) {
    arguments.insert(arguments.end(), {"-key", c.keys[i], c.keys[i + 1]});
  }
  auto carol = test_support::startSipp(callScenario(c.scenario), "u1", arguments);
  ASSERT_TRUE(carol);
  uint32_t callId = 0;
  if (c.host != HostDoes::Nothing) {
    callId = host.events().waitForIncoming();
    ASSERT_NE(callId, 0u);
    ASSERT_EQ(Call_Accept(host.module(), callId, 0), 0);
  }
  if (c.host == HostDoes::AcceptThenHold) {
    ASSERT_TRUE(host.events().waitForCall("connected", callId));
    ASSERT_EQ(Call_Hold(host.module(), callId), 0);
  }
  EXPECT_EQ(carol.process->waitForExit(15000), 0) << c.scenario;
  if (c.host == HostDoes::Nothing) {
    // Refused before the host heard of it: nothing reaches the host.
    EXPECT_TRUE(host.events().callEvents().empty());
    return;
  }
  ASSERT_TRUE(host.events().waitForCall("terminated", callId));
  expectEvents(host, callId, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SippIncomingCallTest,
    ::testing::Values(
        // The offer goes out in our 200, the answer comes in the ACK.
        IncomingCase{"OfferlessInviteIsConnectedByAccept",
                     "module/caller_offerless_accepted.xml",
                     {},
                     false,
                     HostDoes::Accept,
                     {{"incoming", ""}, {"connected", ""}, {"terminated", ""}}},
        // RFC 3261 section 14.1: the peer's re-INVITE crossing our hold gets
        // 491, our hold gets 491 too and goes again after a while.
        IncomingCase{"HoldCrossingThePeersReinviteCompletes",
                     "call/caller_glare.xml",
                     {},
                     false,
                     HostDoes::AcceptThenHold,
                     {{"incoming", ""},
                      {"connected", ""},
                      {"held", std::to_string(VELTO_HOLD_LOCAL)},
                      {"terminated", ""}}},
        // RFC 3264 section 8: the hold re-INVITE keeps the BFCP stream the
        // call does not carry at its place, refused with port 0.
        IncomingCase{"HoldKeepsTheRefusedStreamsMediaLine",
                     "call/caller_hold_keeps_lines.xml",
                     {},
                     false,
                     HostDoes::AcceptThenHold,
                     {{"incoming", ""},
                      {"connected", ""},
                      {"held", std::to_string(VELTO_HOLD_LOCAL)},
                      {"terminated", ""}}},
        IncomingCase{"UnreadableReinviteIsRefusedAndTheCallGoesOn",
                     "call/caller_bad_reinvite.xml",
                     {},
                     false,
                     HostDoes::Accept,
                     {{"incoming", ""}, {"connected", ""}, {"terminated", ""}}},
        IncomingCase{"UnreadableOfferIsRefusedUnheard",
                     "call/caller_bad_sdp.xml",
                     {},
                     false,
                     HostDoes::Nothing,
                     {}},
        IncomingCase{"UnknownCodecsAreRefusedUnheard",
                     "module/caller_offer_unanswerable.xml",
                     {"media", "m=audio 6000 RTP/AVP 99", "rtpmap", "a=rtpmap:99 FOO/8000"},
                     true,
                     HostDoes::Nothing,
                     {}},
        IncomingCase{
            "TelephoneEventAloneIsRefusedUnheard",
            "module/caller_offer_unanswerable.xml",
            {"media", "m=audio 6000 RTP/AVP 101", "rtpmap", "a=rtpmap:101 telephone-event/8000"},
            true,
            HostDoes::Nothing,
            {}},
        IncomingCase{"RefusedAudioPortIsRefusedUnheard",
                     "module/caller_offer_unanswerable.xml",
                     {"media", "m=audio 0 RTP/AVP 0", "rtpmap", "a=rtpmap:0 PCMU/8000"},
                     true,
                     HostDoes::Nothing,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second caller hears 486 at once and the host never hears of it; the
// first one still rings until the host declines it.
TEST(SippCallTest, SingleCallModeTurnsASecondCallAway) {
  ModuleHost host([](IniData* ini) { Ini_SetSingleCallMode(ini, 1); });
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t localPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:5999", localPort);
  Acc_SetInviteWithoutOffer(acc, 1);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  const std::vector<std::string> toAlice = {"127.0.0.1:" + std::to_string(localPort), "-s",
                                            "alice"};

  auto first =
      test_support::startSipp(callScenario("module/caller_offerless_declined.xml"), "u1", toAlice);
  ASSERT_TRUE(first);
  const uint32_t callId = host.events().waitForIncoming();
  ASSERT_NE(callId, 0u);
  auto second =
      test_support::startSipp(callScenario("module/caller_offerless_busy.xml"), "u1", toAlice);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.process->waitForExit(5000), 0);

  EXPECT_EQ(Call_Reject(host.module(), callId, 603), 0);
  EXPECT_EQ(first.process->waitForExit(5000), 0);
  ASSERT_TRUE(host.events().waitForCall("terminated", callId));
  size_t incoming = 0;
  for (const CallEvent& event : host.events().callEvents()) {
    incoming += event.kind == "incoming" ? 1 : 0;
  }
  EXPECT_EQ(incoming, 1u);
}

}  // namespace
}  // namespace velto_test
