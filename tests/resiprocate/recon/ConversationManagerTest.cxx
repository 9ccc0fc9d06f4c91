/*
 * Drives the conversation manager through whole calls with SIPp as the other phone, and on its own
 * with a manager that records what reaches host and media. Table cases give the account's setup,
 * the actions during the call and the hooks, hold reports and end codes that must follow;
 * checkCall compares them. Commands are posted to the SIP processing thread, so a test waits for a
 * recorded hook or for settle() before it looks at a result. The sdpMode knob holds back or fails
 * the SDP, which lets a call exist with nothing sent.
 */
#include "recon/ConversationManager.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/recon/CallFixture.hxx"
#include "resiprocate/rutil/LogCapture.hxx"
#include "rutil/Logger.hxx"

namespace recon::test {
namespace {

using Hooks = std::vector<std::string>;

// The hold reports of a call: local hold, remote hold and code of each.
std::vector<std::string> holdReports(const RecordLog& log, ParticipantHandle handle) {
  std::vector<std::string> reports;
  for (const Record& record : log.all()) {
    if (record.kind == "onHoldStateChanged" && record.handle == handle) {
      // The text reads local, remote, code: 10/0 is our hold in force, 01/0 the peer's, 00/0 a
      // resumed call and 00/488 a hold the peer refused.
      reports.push_back(std::to_string(record.flag1) + std::to_string(record.flag2) + "/" +
                        std::to_string(record.code));
    }
  }
  return reports;
}

// The status codes of the end reports of a call.
std::vector<int> endCodes(const RecordLog& log, ParticipantHandle handle) {
  std::vector<int> codes;
  for (const Record& record : log.all()) {
    if (record.kind == "onParticipantTerminated" && record.handle == handle) {
      codes.push_back(record.code);
    }
  }
  return codes;
}

// The delays of the delayed posts of one command, in order.
std::vector<int> delaysOf(const RecordLog& log, const std::string& command) {
  std::vector<int> delays;
  for (const Record& record : log.all()) {
    // The command's brief() has a space before the name and a colon and a space after it, so the
    // bare name is put in that form.
    if (record.kind == "delayed" && record.text == " " + command + ": ") {
      delays.push_back(record.code);
    }
  }
  return delays;
}

// One call through SIPp: the account's settings, the scenario, what the test
// does during the call, and the hooks, hold reports and end codes the call
// must give.
struct CallCase {
  const char* name;
  const char* scenario;
  // Changes the account's profile before the user agent starts; null leaves it as it is.
  CallFixture::Customise customise;
  // Takes the base fixture because CallCaseTest is declared below; the cases cast it back, which
  // holds since they run on CallCaseTest fixtures.
  std::function<void(CallFixture&, ParticipantHandle)> play;
  Hooks hooks;
  std::vector<std::string> holds;
  std::vector<int> endCodes;
};

class CallCaseTest : public CallFixture, public ::testing::WithParamInterface<CallCase> {
 public:
  bool waitFor(const std::string& hook, ParticipantHandle handle, size_t n = 1) {
    return manager().waitFor(hook, handle, 10000, n);
  }
  void hangUpWhenConnected(ParticipantHandle handle) {
    // An ASSERT in a helper leaves just the helper. The test goes on, so checkCall still reports
    // what the call did.
    ASSERT_TRUE(waitFor("onParticipantConnected", handle)) << manager().names();
    manager().destroyParticipant(handle);
  }
  void holdAndResume(ParticipantHandle handle, const std::string& connected) {
    ASSERT_TRUE(waitFor(connected, handle)) << manager().names();
    manager().holdParticipant(handle, true);
    // The resume has to wait for the first report: a second re-INVITE cannot go out while the
    // first is open.
    ASSERT_TRUE(waitFor("onHoldStateChanged", handle)) << manager().names();
    manager().holdParticipant(handle, false);
    // Both reports bear the same hook name, so the second one is awaited by count.
    ASSERT_TRUE(waitFor("onHoldStateChanged", handle, 2)) << manager().names();
  }
};

void checkCall(CallCaseTest& test, const CallCase& c, ParticipantHandle handle,
               test_support::PortPeer& sipp) {
  RecordingConversationManager& m = test.manager();
  // The peer's verdict comes first, then the wait for Destroyed. That hook closes the list, and
  // the comparisons below need the complete list.
  EXPECT_TRUE(CallFixture::peerPassed(sipp)) << c.scenario;
  ASSERT_TRUE(test.waitFor("onParticipantDestroyed", handle)) << m.names();
  EXPECT_EQ(m.hooks(handle), c.hooks) << m.names();
  EXPECT_EQ(holdReports(m, handle), c.holds);
  EXPECT_EQ(endCodes(m, handle), c.endCodes);
  // No other handle reached the host.
  EXPECT_EQ(m.hooks().size(), m.hooks(handle).size()) << m.names();
}

// For calls that the peer's answer brings to an end without any action from the host.
void nothing(CallFixture&, ParticipantHandle) {}

// --- Outgoing calls ---

class OutgoingCallTest : public CallCaseTest {};

const CallCase kOutgoing[] = {
    {"Answered",
     "callee_offer.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       static_cast<CallCaseTest&>(f).hangUpWhenConnected(h);
     },
     {"onParticipantAlerting", "onParticipantConnected", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"Busy",
     "callee_busy.xml",
     nullptr,
     nothing,
     {"onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {486}},
    {"HungUpWhileRingingIsCancelled",
     "callee_ringing_cancel.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       // RFC 3261 lets a CANCEL go out only after a provisional answer, so the hang-up waits for
       // the ringing. The cancelled INVITE ends with 487.
       ASSERT_TRUE(f.manager().waitFor("onParticipantAlerting", h)) << f.manager().names();
       f.manager().destroyParticipant(h);
     },
     {"onParticipantAlerting", "onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {487}},
    {"WithoutOfferTheAnswerRidesInTheAck",
     "callee_no_offer.xml",
     [](ConversationProfile& p) { p.inviteWithoutOffer = true; },
     [](CallFixture& f, ParticipantHandle h) {
       static_cast<CallCaseTest&>(f).hangUpWhenConnected(h);
     },
     {"onParticipantOfferReceived", "onParticipantConnected", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"HoldAndResume",
     "callee_hold.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       static_cast<CallCaseTest&>(f).holdAndResume(h, "onParticipantConnected");
       f.manager().destroyParticipant(h);
     },
     {"onParticipantConnected", "onHoldStateChanged", "onHoldStateChanged",
      "onParticipantTerminated", "onParticipantDestroyed"},
     {"10/0", "00/0"},
     {0}},
    {"HoldRefusedLeavesTheCallConnected",
     "call/callee_hold_refused.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       auto& test = static_cast<CallCaseTest&>(f);
       ASSERT_TRUE(test.waitFor("onParticipantConnected", h)) << f.manager().names();
       f.manager().holdParticipant(h, true);
       // The refusal must be reported before the next hold, or the second request would meet a
       // call that is still renegotiating.
       ASSERT_TRUE(test.waitFor("onHoldStateChanged", h)) << f.manager().names();
       // The refused hold left the call resumed and Connected: a new hold
       // goes out.
       f.manager().holdParticipant(h, true);
       ASSERT_TRUE(test.waitFor("onHoldStateChanged", h, 2)) << f.manager().names();
       f.manager().destroyParticipant(h);
     },
     {"onParticipantConnected", "onHoldStateChanged", "onHoldStateChanged",
      "onParticipantTerminated", "onParticipantDestroyed"},
     {"00/488", "10/0"},
     {0}},
    {"UnansweredHoldEndsWithTheCall",
     "call/callee_reinvite_unanswered.xml",
     [](ConversationProfile& p) { p.setDefaultStaleReInviteTime(1); },
     [](CallFixture& f, ParticipantHandle h) {
       ASSERT_TRUE(f.manager().waitFor("onParticipantConnected", h)) << f.manager().names();
       // Nobody hangs up here. The re-INVITE stays unanswered until the short stale time runs out;
       // the hold is then reported as 00/-1 and the call ends by itself.
       f.manager().holdParticipant(h, true);
     },
     {"onParticipantConnected", "onHoldStateChanged", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {"00/-1"},
     {0}},
    {"AnswerWithUnreadableSdpIsEndedAfterTheAck",
     "call/callee_bad_answer.xml",
     nullptr,
     nothing,
     {"onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {0}},
    {"RefusedVideoUpgradeLeavesTheCallConnected",
     "call/callee_upgrade_refused.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       ASSERT_TRUE(f.manager().waitFor("onParticipantConnected", h)) << f.manager().names();
       f.manager().upgradeParticipant(h, true);
       ASSERT_TRUE(f.manager().waitFor("onVideoUpgraded", h)) << f.manager().names();
       // The upgrade was refused. A hold that is taken shows that the call went back to Connected
       // and can renegotiate.
       f.manager().holdParticipant(h, true);
       ASSERT_TRUE(f.manager().waitFor("onHoldStateChanged", h)) << f.manager().names();
       f.manager().destroyParticipant(h);
     },
     {"onParticipantConnected", "onVideoUpgraded", "onHoldStateChanged", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {"10/0"},
     {0}},
    {"RefusedRenegotiationLeavesTheCallConnected",
     "call/callee_reoffer_refused_once.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       // A refused re-offer gives the host no hook, so the log is the sign to wait for. The
       // capture starts before the request, or the line could be missed.
       resip::test::LogCapture log(resip::Log::Info);
       ASSERT_TRUE(f.manager().waitFor("onParticipantConnected", h)) << f.manager().names();
       f.manager().renegotiateParticipant(h);
       const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       // The deadline keeps a missing log line from hanging the test; the waits and checks below
       // then decide.
       while (!log.contains("onOfferRejected: handle=") &&
              std::chrono::steady_clock::now() < deadline) {
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
       }
       // Connected again: the next re-offer goes out and is taken.
       f.manager().renegotiateParticipant(h);
       // The first sdpAnswer came with the call's setup, the second with the re-offer that was
       // taken. The refused one brought none.
       ASSERT_TRUE(f.manager().waitFor("sdpAnswer", h, 10000, 2)) << f.manager().names();
       f.manager().destroyParticipant(h);
     },
     {"onParticipantConnected", "onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {0}},
};

TEST_P(OutgoingCallTest, WithSipp) {
  const CallCase& c = GetParam();
  start(c.customise);
  // SIPp has to listen before the INVITE goes out, as its port is the call's target.
  auto sipp = sippAnswers(c.scenario);
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  // Handles count from 201, and this call is the first to take one.
  EXPECT_EQ(handle, 201u);
  c.play(*this, handle);
  checkCall(*this, c, handle, sipp);
}

INSTANTIATE_TEST_SUITE_P(Calls, OutgoingCallTest, ::testing::ValuesIn(kOutgoing),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Incoming calls ---

class IncomingCallTest : public CallCaseTest {};

void answer(CallFixture& f, ParticipantHandle h) {
  f.manager().answerParticipant(h, false);
}

const CallCase kIncoming[] = {
    {"Accepted",
     "caller_offer.xml",
     nullptr,
     answer,
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"Rejected",
     "call/caller_refused.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) { f.manager().rejectParticipant(h, 486); },
     {"onIncomingParticipant", "onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {486}},
    {"AlertedWithEarlyMediaThenAccepted",
     "call/caller_early_media.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       // The two commands are queued back to back and run in this order on the SIP thread, so the
       // early answer comes before the final one.
       f.manager().alertParticipant(h, true);
       f.manager().answerParticipant(h, false);
     },
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"AcceptedWhileTheEarlyAnswerIsBuilt",
     "call/caller_early_media.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       RecordingConversationManager& m = f.manager();
       // Set before the alert, which asks for the answer SDP. Later keeps that SDP back, so the
       // accept meets a call whose early answer is not ready.
       m.sdpMode = SdpMode::Later;
       m.alertParticipant(h, true);
       m.answerParticipant(h, false);
       // The 180 with the answer, then the 200, once the answer is there.
       m.runOnSipThread([&m, h] { m.testLeg(h)->releaseHeldSdp(); });
     },
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"WithoutOfferTheOfferGoesInThe200",
     "caller_no_offer.xml",
     nullptr,
     answer,
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"OfferWithoutKnownCodecIsRefusedByTheHost",
     "call/caller_unknown_codec.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       // The host is told of the call although no codec fits; canAcceptCall answers false, and the
       // host picks the 488 itself.
       EXPECT_FALSE(f.manager().canAcceptCall(h));
       f.manager().rejectParticipant(h, 488);
     },
     {"onIncomingParticipant", "onParticipantTerminated", "onParticipantDestroyed"},
     {},
     {488}},
    {"PeersHoldOfAnAudioOnlyCallIsReported",
     "caller_hold.xml",
     nullptr,
     answer,
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onHoldStateChanged",
      "onHoldStateChanged", "onParticipantTerminated", "onParticipantDestroyed"},
     {"01/0", "00/0"},
     {0}},
    {"HoldCrossingThePeersReinviteIsRetried",
     "call/caller_glare.xml",
     nullptr,
     [](CallFixture& f, ParticipantHandle h) {
       answer(f, h);
       // The hold has to meet a call that is fully set up, while the peer sends its own re-INVITE.
       // The collision gives no report of its own; the single 10/0 comes from the retry.
       ASSERT_TRUE(f.manager().waitFor("onParticipantConnectedConfirmed", h));
       f.manager().holdParticipant(h, true);
     },
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onHoldStateChanged",
      "onParticipantTerminated", "onParticipantDestroyed"},
     {"10/0"},
     {0}},
    {"ReinviteWithUnreadableSdpIsRefusedAndTheCallGoesOn",
     "call/caller_bad_reinvite.xml",
     nullptr,
     answer,
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onParticipantTerminated",
      "onParticipantDestroyed"},
     {},
     {0}},
    {"PeersVideoUpgradeWaitsForTheHost",
     "call/caller_video_upgrade.xml",
     [](ConversationProfile& p) { p.setUpgradeToVideoMode(3); },
     [](CallFixture& f, ParticipantHandle h) {
       answer(f, h);
       // The peer's re-INVITE stays open until the host decides, so nothing may be accepted before
       // this hook.
       ASSERT_TRUE(f.manager().waitFor("onUpgradeToVideoRequested", h)) << f.manager().names();
       f.manager().acceptUpgradeParticipant(h, true);
       // Only a call that is Connected again sends the hold.
       f.manager().holdParticipant(h, true);
     },
     {"onIncomingParticipant", "onParticipantConnectedConfirmed", "onUpgradeToVideoRequested",
      "onHoldStateChanged", "onParticipantTerminated", "onParticipantDestroyed"},
     {"10/0"},
     {0}},
};

TEST_P(IncomingCallTest, WithSipp) {
  const CallCase& c = GetParam();
  start(c.customise);
  auto sipp = sippCalls(c.scenario);
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = incomingCall();
  // Asserted, because with a wrong handle the waits in play would run into their time limits.
  ASSERT_EQ(handle, 201u) << manager().names();
  c.play(*this, handle);
  checkCall(*this, c, handle, sipp);
}

INSTANTIATE_TEST_SUITE_P(Calls, IncomingCallTest, ::testing::ValuesIn(kIncoming),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Other calls ---

class CallTest : public CallFixture {};

// An INVITE whose offer cannot be read is refused before the host hears of
// it.
TEST_F(CallTest, InviteWithUnreadableSdpIsRefusedUnheard) {
  start();
  auto sipp = sippCalls("call/caller_bad_sdp.xml");
  ASSERT_TRUE(sipp);
  EXPECT_TRUE(peerPassed(sipp));
  mHarness.stop();
  EXPECT_TRUE(manager().hooks().empty()) << manager().names();
}

// DTMF by INFO: one digit per INFO, each after the request's pause.
TEST_F(CallTest, DtmfByInfoIsPacedByThePause) {
  start();
  auto sipp = sippAnswers("call/callee_dtmf_info.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  ASSERT_TRUE(manager().waitFor("onParticipantConnected", handle)) << manager().names();
  // The last number is the pause of 200 ms before a digit; true sends the digits by INFO.
  manager().sendDtmf(handle, DtmfRequest{"12", 100, 200}, true);
  ASSERT_TRUE(manager().waitFor("insertDtmfAsInfo", handle, 10000, 2)) << manager().names();
  manager().destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  // One post per digit: 200 ms before the 1, 200 ms before the 2, and none after the last.
  EXPECT_EQ(delaysOf(manager(), "InsertDtmfAsInfoCmd"), (std::vector<int>{200, 200}));
}

// Two requests queued back to back: the second waits for the first, so
// every digit keeps its pause.
TEST_F(CallTest, DtmfRequestsQueueBehindEachOther) {
  start();
  manager().sdpMode = SdpMode::Never;  // the call stays unplaced: digits only queue
  const ParticipantHandle handle = call(9);
  manager().sendDtmf(handle, DtmfRequest{"1", 100, 150}, true);
  // The delay is that of the digit to come: 150 before the 1, then 250 before the 2 and 250 before
  // the 3. A second request started at once would arm a timer of its own beside the first.
  manager().sendDtmf(handle, DtmfRequest{"23", 100, 250}, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polled until the three posts are in the log; the deadline ends the loop if one is missing, and
  // the comparison then fails.
  while (delaysOf(manager(), "InsertDtmfAsInfoCmd").size() < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Armed once for the first request, then once per digit sent but the last.
  EXPECT_EQ(delaysOf(manager(), "InsertDtmfAsInfoCmd"), (std::vector<int>{150, 250, 250}));
  manager().destroyParticipant(handle);
}

TEST_F(CallTest, DtmfByRtpGoesToTheLeg) {
  start();
  manager().sdpMode = SdpMode::Never;
  const ParticipantHandle handle = call(9);
  // By RTP the whole string goes to the leg in one call, not digit by digit as with INFO.
  manager().sendDtmf(handle, DtmfRequest{"#5", 100, 50}, false);
  Record sent;
  ASSERT_TRUE(manager().waitFor("insertDtmfAsRtp", handle, 10000, 1, &sent));
  EXPECT_EQ(sent.text, "#5");
}

// A call forked by a proxy: the first phone rings, the second rings and
// answers. The call keeps its handle; the host never sees the second
// phone's leg; the first phone is cancelled by the proxy.
TEST_F(CallTest, TheForkThatAnswersKeepsTheCallsHandle) {
  resip::test::KamailioOptions options;
  options.children = 1;
  resip::test::Kamailio kamailio(options);
  ASSERT_TRUE(kamailio.ready());
  start(nullptr, kamailio.hostPort());
  // Atomic, since the callback runs on the manager's thread while the test reads the count here.
  // The callback is set before the call, so the first leg is counted too.
  std::atomic<int> legs{0};
  manager().onLegMade = [&legs](TestRemoteParticipant&) { ++legs; };
  const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.sipPort());
  std::vector<test_support::PortPeer> forks;
  for (const char* scenario : {"call/fork_rings.xml", "call/fork_answers.xml"}) {
    forks.push_back(sippAnswers(scenario));
    ASSERT_TRUE(forks.back());
    // Both phones register as bob, each with the port its own SIPp listens on, so the proxy has
    // two contacts to fork the call to.
    auto registration =
        sippAnswers("register.xml",
                    {proxy, "-s", "bob", "-au", "bob", "-ap", resip::test::Kamailio::password(),
                     "-key", "cport", std::to_string(forks.back().port), "-key", "expires", "60"});
    ASSERT_TRUE(registration);
    // The call must find both contacts, so each registration is complete before the next step.
    ASSERT_EQ(registration.process->waitForExit(15000), 0);
  }
  const ParticipantHandle handle = call(kamailio.sipPort());
  ASSERT_TRUE(manager().waitFor("onParticipantConnected", handle)) << manager().names();
  EXPECT_TRUE(peerPassed(forks[0]));  // cancelled
  manager().destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(forks[1]));
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  mHarness.stop();
  // The proxy's 100 Trying may come in between: proceeding is no part of
  // what is checked here.
  Hooks hooks = manager().hooks();
  hooks.erase(std::remove(hooks.begin(), hooks.end(), "onParticipantProceeding"), hooks.end());
  // Two alerting reports, one for each phone's ringing, both on the one handle.
  EXPECT_EQ(hooks,
            (Hooks{"onParticipantAlerting", "onParticipantAlerting", "onParticipantConnected",
                   "onParticipantTerminated", "onParticipantDestroyed"}))
      << manager().names();
  // Equal counts mean that no hook carried another handle.
  EXPECT_EQ(manager().hooks(handle).size(), manager().hooks().size()) << manager().names();
  EXPECT_EQ(endCodes(manager(), handle), (std::vector<int>{0}));
  EXPECT_EQ(legs, 2);  // the second phone's leg took the call over
}

// The user agent's shutdown ends every call: BYE for the connected one,
// CANCEL for the ringing one, each reported ended and destroyed once.
TEST_F(CallTest, ShutdownEndsEveryCall) {
  start();
  auto connected = sippAnswers("callee_offer.xml");
  auto ringing = sippAnswers("callee_ringing_cancel.xml");
  ASSERT_TRUE(connected && ringing);
  const ParticipantHandle first = call(connected.port);
  const ParticipantHandle second = call(ringing.port);
  // Both states must be reached before the stop, or the calls would not end by BYE and CANCEL.
  ASSERT_TRUE(manager().waitFor("onParticipantConnected", first)) << manager().names();
  ASSERT_TRUE(manager().waitFor("onParticipantAlerting", second)) << manager().names();
  mHarness.stop();
  EXPECT_TRUE(peerPassed(connected));
  EXPECT_TRUE(peerPassed(ringing));
  for (const ParticipantHandle handle : {first, second}) {
    // Exactly one: the shutdown and the peer's reply to it must not both report the end.
    EXPECT_EQ(manager().count("onParticipantTerminated", handle), 1u) << manager().names();
    EXPECT_EQ(manager().count("onParticipantDestroyed", handle), 1u) << manager().names();
  }
}

// A call whose INVITE never went out (its offer is still being built) ends
// at once and leaves nothing behind.
TEST_F(CallTest, HangUpBeforeTheInviteWentOut) {
  start();
  // Never leaves the offer unbuilt, so port 9 needs no listener and no INVITE is sent for the
  // call.
  manager().sdpMode = SdpMode::Never;
  const ParticipantHandle handle = call(9);
  manager().destroyParticipant(handle);
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  EXPECT_EQ(manager().hooks(handle), (Hooks{"onParticipantTerminated", "onParticipantDestroyed"}));
  // Reported as 487 like a cancelled INVITE, though none was sent.
  EXPECT_EQ(endCodes(manager(), handle), (std::vector<int>{487}));
}

// An offer that cannot be built ends the call with 500 before anything is
// sent.
TEST_F(CallTest, FailedOfferEndsTheCall) {
  start();
  manager().sdpMode = SdpMode::Fail;
  const ParticipantHandle handle = call(9);
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  // No hook before the end: the host sees neither ringing nor connection.
  EXPECT_EQ(manager().hooks(handle), (Hooks{"onParticipantTerminated", "onParticipantDestroyed"}));
  EXPECT_EQ(endCodes(manager(), handle), (std::vector<int>{500}));
}

// --- The manager without calls to SIPp ---

class ManagerTest : public CallFixture {
 public:
  // Returns once the SIP processing thread ran everything posted before.
  void settle() { manager().canAcceptCall(0); }
};

TEST_F(ManagerTest, PlayersAndCallsShareTheHandleCounter) {
  start();
  // A player for call 0, that is no call, takes 201 from the same counter, so the call after it
  // gets 202 and an id names one or the other, not both.
  EXPECT_EQ(manager().playFileOrTone(0, std::string(), 3, 0), 201u);
  manager().sdpMode = SdpMode::Never;
  EXPECT_EQ(call(9), 202u);
}

TEST_F(ManagerTest, AnInternalToneIsOnFromStartToStop) {
  start();
  RecordingConversationManager& m = manager();
  // The slot belongs to the caller and tells if the tone is on: it holds the player's id while the
  // tone is on and 0 when it is off. Here kind 1 gives 22.
  int slot = 0;
  m.playInternalTone(1, &slot, true, std::string());
  EXPECT_EQ(slot, 22);
  m.playInternalTone(1, &slot, true, std::string());  // already on: played once
  m.playInternalTone(1, &slot, false, std::string());
  EXPECT_EQ(slot, 0);
  m.playInternalTone(1, &slot, false, std::string());  // already off: the hook is not asked
  settle();
  // Four calls, but two of them change nothing: the hook is asked once at the start and once at
  // the stop.
  EXPECT_EQ(m.count("onPlayingInternalTone"), 2u);
  EXPECT_EQ(m.count("playInternalTone", 22), 1u);
  EXPECT_EQ(m.count("stopPlayback", 22), 1u);
}

// The hook may play the tone itself: the slot still counts it on.
TEST_F(ManagerTest, AVetoedToneCountsAsOnButNothingPlays) {
  start();
  RecordingConversationManager& m = manager();
  // The veto is the hook's answer that the manager must not play the tone. The slot must still be
  // set, or the stop would not be passed to the hook.
  m.vetoInternalTones = true;
  int slot = 0;
  m.playInternalTone(5, &slot, true, std::string());  // an unknown kind is the waiting tone
  EXPECT_EQ(slot, 23);
  m.playInternalTone(5, &slot, false, std::string());
  EXPECT_EQ(slot, 0);
  settle();
  EXPECT_EQ(m.count("onPlayingInternalTone"), 2u);
  EXPECT_EQ(m.count("playInternalTone"), 0u);
  EXPECT_EQ(m.count("stopPlayback"), 0u);
}

TEST_F(ManagerTest, InternalTonePlayersHaveFixedIds) {
  // The range goes one past each end: 20 and 24 are refused, 21 to 23 accepted.
  for (uint32_t id = 20; id <= 24; ++id) {
    EXPECT_EQ(ConversationManager::isInternalTonePlayer(id), id >= 21 && id <= 23) << id;
  }
}

// Playout follows the players that play into no call: started with the
// first, stopped when the last one stops and no call exists.
TEST_F(ManagerTest, CallLessPlayersDecidePlayout) {
  start();
  RecordingConversationManager& m = manager();
  const uint32_t first = m.playFileOrTone(0, "a.wav", 0, 0);
  const uint32_t failing = m.playFileOrTone(0, "b.wav", 0, 0);
  // 777 is no living call, but a player given a call handle is not counted for playout.
  const uint32_t inCall = m.playFileOrTone(777, "c.wav", 0, 0);
  m.notifyPlayerState(first, ConversationManager::PlayerStarted);
  m.notifyPlayerState(failing, ConversationManager::PlayerFailed);
  m.notifyPlayerState(inCall, ConversationManager::PlayerStopped);
  // The first player is still playing, so the failed one and the one in a call must not stop
  // playout.
  settle();
  EXPECT_EQ(m.count("initAndStartPlayout"), 1u);
  EXPECT_EQ(m.count("stopPlayout"), 0u);
  m.notifyPlayerState(first, ConversationManager::PlayerStopped);
  settle();
  EXPECT_EQ(m.count("stopPlayout"), 1u);
  EXPECT_EQ(m.count("onPlayerState"), 4u);
  m.stopPlayback(inCall);
  settle();
  EXPECT_EQ(m.count("stopPlayback", inCall), 1u);
}

TEST_F(ManagerTest, MixerRecordingAndVideoGoToTheAdapter) {
  start();
  RecordingConversationManager& m = manager();
  m.switchToCall(555);
  m.makeConference();  // no calls: nothing to mix
  m.recordParticipant(555, "x.wav");
  m.stopRecordParticipant(555);
  m.setVideoParams(1, -1, -1, -1, -1, nullptr, 0);
  m.setExternalRenderer(0, nullptr, false, true);  // waits for the preview renderer
  // Counted without settle(), because setExternalRenderer returns after the command ran.
  EXPECT_EQ(m.count("setLocalVideoRenderer"), 1u);
  settle();
  Record switched;
  ASSERT_TRUE(m.waitFor("switchToCall", 555, 1000, 1, &switched));
  EXPECT_EQ(switched.code, 0);  // no such call
  EXPECT_EQ(m.count("onCallSwitched", 555), 1u);
  EXPECT_EQ(m.count("makeConference"), 0u);
  // Start and stop of a recording are both recorded as recordCall.
  EXPECT_EQ(m.count("recordCall", 555), 2u);
  EXPECT_EQ(m.count("setVideoParams"), 1u);
}

// Commands for a call that does not exist only log; queries still answer.
TEST_F(ManagerTest, CommandsForAGoneCallChangeNothing) {
  resip::test::LogCapture log(resip::Log::Warning);
  start();
  RecordingConversationManager& m = manager();
  m.answerParticipant(999, false);
  m.alertParticipant(999, true);
  m.rejectParticipant(999, 486);
  m.holdParticipant(999, true);
  m.muteParticipant(999, true, true);
  m.sendDtmf(999, DtmfRequest{"1", 100, 100}, false);
  m.upgradeParticipant(999, true);
  m.acceptUpgradeParticipant(999, true);
  m.renegotiateParticipant(999);
  m.destroyParticipant(999);
  m.setExternalRenderer(999, nullptr, true, true);
  // This call waits for the SIP thread, so the commands posted above have run and logged when it
  // returns.
  EXPECT_FALSE(m.canAcceptCall(999));
  // With no call the futures are still filled, with false or an empty string, so get() returns.
  EXPECT_FALSE(m.getCallVideoState(999).get());
  EXPECT_EQ(m.getCallNonce(999).get(), "");
  EXPECT_EQ(m.getCallStats(999).get(), "");
  for (const char* command :
       {"AnswerParticipantCmd", "AlertParticipantCmd", "RejectParticipantCmd", "HoldParticipantCmd",
        "MuteParticipantCmd", "InsertDtmfAsRtpCmd", "CanAcceptCallCmd"}) {
    EXPECT_TRUE(log.contains(std::string(command) + ": invalid remote participant handle: 999"))
        << command;
  }
  EXPECT_TRUE(log.contains("SetExternalRendererCmd: invalid remote handle: 999"));
  // These four find no call either but do not log it.
  for (const char* silent :
       {"UpgradeParticipantCmd: invalid", "AcceptUpgradeParticipantCmd: invalid",
        "RenegotiateParticipantCmd: invalid", "DestroyParticipantCmd: invalid"}) {
    EXPECT_FALSE(log.contains(silent)) << silent;
  }
  EXPECT_TRUE(m.hooks().empty()) << m.names();
}

TEST_F(ManagerTest, QueriesOfALiveCall) {
  start();
  manager().sdpMode = SdpMode::Never;
  const ParticipantHandle handle = call(9, true);
  // The call was posted before the queries, so it exists when they run, although its offer is
  // never built.
  EXPECT_TRUE(manager().getCallVideoState(handle).get());
  EXPECT_EQ(manager().getCallNonce(handle).get(), "");
  EXPECT_EQ(manager().getCallStats(handle).get(), "{\"stats\":1}");  // up to its zero
  EXPECT_TRUE(manager().canAcceptCall(handle));                      // not an incoming call
}

// An operation that waits for the SIP processing thread, called on that
// thread, would wait for itself: it aborts in debug builds instead. Should
// it not, the statement ends the child after a while without dying.
TEST(ConversationManagerDeathTest, WaitsForTheSipThreadAbortOnIt) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled out with NDEBUG";
#else
  // The child starts the test program anew instead of just forking, since the harness runs threads
  // and a fork would copy only the calling one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::function<void(ConversationManager&)> wait;
  } cases[] = {
      {"canAcceptCall", [](ConversationManager& m) { m.canAcceptCall(201); }},
      {"setExternalRenderer",
       [](ConversationManager& m) { m.setExternalRenderer(0, nullptr, false, true); }},
      {"getCallVideoState", [](ConversationManager& m) { m.getCallVideoState(201).wait(); }},
      {"getCallNonce", [](ConversationManager& m) { m.getCallNonce(201).wait(); }},
      {"getCallStats", [](ConversationManager& m) { m.getCallStats(201).wait(); }},
  };
  for (const auto& c : cases) {
    // The body runs in a child process, one for each case. The wait is posted as a command, which
    // puts it on the SIP thread. _Exit(0) is no death, so a missing abort fails the case, and it
    // skips destructors that could hang on the blocked thread.
    EXPECT_DEATH(
        {
          UserAgentHarness harness;
          harness.start();
          ConversationManager& manager = harness.manager();
          manager.postCommand(std::make_unique<RunCmd>([&] { c.wait(manager); }));
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(0);
        },
        "would wait for itself on the thread of mSipThread")
        << c.name;
  }
#endif
}

// Once the user agent shuts down nothing new starts, and no wait hangs: a
// command that is dropped breaks its promise.
TEST_F(ManagerTest, AfterShutdownNothingStartsAndNoWaitHangs) {
  start();
  mHarness.stop();
  RecordingConversationManager& m = manager();
  // 0 is the handle that means nothing was made.
  EXPECT_EQ(m.createRemoteParticipant(resip::NameAddr("sip:bob@127.0.0.1"), false, mAccount, {},
                                      std::string()),
            0u);
  EXPECT_EQ(m.playFileOrTone(0, std::string(), 1, 0), 0u);
  EXPECT_FALSE(m.canAcceptCall(201));
  m.setExternalRenderer(0, nullptr, false, true);
  std::future<std::string> nonce = m.getCallNonce(201);
  // Looked at with a limit first, so a promise that is never settled fails the test instead of
  // blocking it in get().
  ASSERT_EQ(nonce.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_THROW(nonce.get(), std::future_error);
  int slot = 0;
  m.playInternalTone(0, &slot, true, std::string());
  // The slot stays 0: a tone that was not started must not count as on.
  EXPECT_EQ(slot, 0);
}

// Every timer is posted with its delay: the invite time-out in seconds,
// device notices after 100 ms, the renegotiation as asked.
TEST_F(ManagerTest, TimersArePostedWithTheirDelays) {
  start();
  RecordingConversationManager& m = manager();
  // Seven seconds are not waited for; just the posted delay is checked. The second timer, one
  // second long, shows that the hook really fires.
  m.startInviteTimeoutTimer(201, 7);
  m.startInviteTimeoutTimer(202, 1);
  m.notifyDevicesChanged(1);
  m.notifyDefDeviceChanged(true, "mic", false);
  m.startCallRenegotiateTimer(203, 1100);
  EXPECT_EQ(delaysOf(m, "InviteTimeoutTimerCmd"), (std::vector<int>{7000, 1000}));
  EXPECT_EQ(delaysOf(m, "DevicesChangedCmd"), (std::vector<int>{100}));
  EXPECT_EQ(delaysOf(m, "DefDeviceChangedCmd"), (std::vector<int>{100}));
  EXPECT_EQ(delaysOf(m, "CallRenegotiateTimerCmd"), (std::vector<int>{1100}));
  EXPECT_TRUE(m.waitFor("onInviteTimeout", 202, 5000));
  EXPECT_TRUE(m.waitFor("onAudioDevicesChanged"));
  Record changed;
  ASSERT_TRUE(m.waitFor("onAudioDevicesDefChanged", 0, 5000, 1, &changed));
  EXPECT_TRUE(changed.flag1);
  EXPECT_EQ(changed.text, "mic");
}

// One VU-meter tick chain runs however many calls there are, every 100 ms,
// and stops with the last call.
TEST_F(ManagerTest, OneVuMeterChainRuns) {
  start();
  RecordingConversationManager& m = manager();
  // Switched on before the first call, which starts the chain.
  m.adapter().vuMeter = true;
  m.sdpMode = SdpMode::Never;
  const ParticipantHandle first = call(9);
  const ParticipantHandle second = call(9);
  // Three ticks with two calls alive, so the chain is seen to go on by itself.
  ASSERT_TRUE(m.waitFor("onVuMeterTimer", 0, 5000, 3));
  m.destroyParticipant(first);
  m.destroyParticipant(second);
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", second));
  // Three tick periods, so a tick that is already posted has time to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last tick finds no call
  settle();
  size_t ticks = 0;
  for (const Record& record : m.all()) {
    // The VU-meter command prints an empty text, so its posts are found by that.
    if (record.kind == "delayed" && record.text.empty()) {
      EXPECT_EQ(record.code, 100);
      ++ticks;
    }
  }
  // Each tick armed the next one, the last (no call left) none: never two
  // chains.
  EXPECT_EQ(ticks, m.count("onVuMeterTimer")) << m.names();
}

TEST_F(ManagerTest, CallStatisticsTickOnlyAtDebugLevel) {
  start();
  RecordingConversationManager& m = manager();
  m.sdpMode = SdpMode::Never;
  const int32_t level = resip::stackLogLevel.load();
  resip::stackLogLevel = resip::Log::Debug;
  call(9);
  // The call is set up on the SIP thread; without this wait it could find the level already
  // changed.
  settle();
  resip::stackLogLevel = resip::Log::Info;
  call(9);
  settle();
  // The level is shared by the process and is restored before the check.
  resip::stackLogLevel = level;
  // One entry: the call made at Debug armed the 20 s timer, the one at Info did not.
  EXPECT_EQ(delaysOf(m, "CallStatsTimerCmd"), (std::vector<int>{20000}));
}

TEST(ConversationManagerTest, MessageOffersVideo) {
  // A port of 0 turns a media line down in SDP, so that case offers no video. The unreadable body
  // has a word for its port and counts as no video rather than an error.
  const struct {
    const char* name;
    const char* sdp;  // null: no body
    bool video;
  } cases[] = {
      {"no body", nullptr, false},
      {"audio only", "m=audio 6000 RTP/AVP 0\r\n", false},
      {"video", "m=audio 6000 RTP/AVP 0\r\nm=video 6002 RTP/AVP 96\r\n", true},
      {"video port 0", "m=audio 6000 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n", false},
      {"unreadable", "m=video six RTP/AVP 96\r\n", false},
  };
  for (const auto& c : cases) {
    resip::SipMessage msg;
    if (c.sdp != nullptr) {
      // The session lines SDP demands come first; a case adds its media lines alone.
      const std::string text =
          std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n") +
          c.sdp;
      auto body =
          resip::Contents::createContents(resip::SdpContents::getStaticType(), resip::Data(text));
      msg.setContents(body.get());
    }
    EXPECT_EQ(ConversationManager::messageOffersVideo(msg), c.video) << c.name;
  }
}

TEST_F(ManagerTest, CallsAreFoundByAccount) {
  start();
  RecordingConversationManager& m = manager();
  m.sdpMode = SdpMode::Never;
  // A promise cannot be copied, while the posted function may have to be; the shared pointer
  // allows that and keeps the promise alive for both threads.
  auto before = std::make_shared<std::promise<bool>>();
  m.runOnSipThread(
      [&m, before, account = mAccount] { before->set_value(m.hasCallsOnAccount(account)); });
  EXPECT_FALSE(before->get_future().get());
  call(9);
  auto after = std::make_shared<std::promise<std::pair<bool, bool>>>();
  // Posted after the call, so the call is already known when this runs. The next account number
  // must find none.
  m.runOnSipThread([&m, after, account = mAccount] {
    after->set_value({m.hasCallsOnAccount(account), m.hasCallsOnAccount(account + 1)});
  });
  EXPECT_EQ(after->get_future().get(), std::make_pair(true, false));
}

}  // namespace
}  // namespace recon::test
