#include "dum/InviteSessionTimer.hxx"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resiprocate/dum/InviteFixture.hxx"
#include "resiprocate/dum/SteppedPeerCall.hxx"

namespace resip {
namespace {

using test::InviteFixture;
using Reason = InviteSessionHandler::TerminatedReason;

// RFC 4028 with intervals of seconds: the profile allows a Min-SE below
// the RFC's 90 s so that refreshes and expiry happen within a test.
struct TimerCase {
  const char* name;
  const char* scenario;
  test::Caller caller;
  // This side's session interval and Min-SE.
  uint32_t sessionTime;
  uint32_t minSE;
  std::vector<std::string> expected;
  Reason reason;
};

class SessionTimerTest : public ::testing::TestWithParam<TimerCase>, public InviteFixture {};

const TimerCase kTimerCases[] = {
    {"RefreshedByUpdateAtHalfTheInterval",
     "caller_timer_refresh.xml",
     test::kSippCalls,
     2,
     1,
     {"newServer(offer)", "confirmed", "terminated"},
     Reason::RemoteBye},
    {"EndsWithByeWhenThePeerDoesNotRefresh",
     "caller_timer_expiry.xml",
     test::kSippCalls,
     2,
     1,
     {"confirmed", "sessionExpired", "terminated"},
     Reason::Timeout},
    {"IntervalBelowMinSeIsRefusedWith422",
     "caller_timer_422.xml",
     test::kSippCalls,
     2,
     2,
     {"newServer(offer)", "confirmed", "terminated"},
     Reason::RemoteBye},
    {"Our422IsAnsweredWithTheMinSeAsked",
     "callee_timer_422.xml",
     test::kWeCall,
     2,
     1,
     {"newClient(offer)", "answer", "connected", "terminated"},
     Reason::LocalBye},
    // RFC 4028 section 7.4: a peer that does not allow UPDATE is refreshed
    // by a re-INVITE offering the description in use, in either role.
    {"RefreshedByReinviteWhenThePeerLacksUpdate",
     "caller_timer_reinvite.xml",
     test::kSippCalls,
     2,
     1,
     {"newServer(offer)", "confirmed", "terminated"},
     Reason::RemoteBye},
    {"OurCallRefreshedByReinviteWhenThePeerLacksUpdate",
     "callee_timer_reinvite.xml",
     test::kWeCall,
     2,
     1,
     {"newClient(offer)", "answer", "connected", "terminated"},
     Reason::RemoteBye},
    // The peer's refreshes restart this side's expiry (2 s into a 3 s
    // session) each time: the call outlives it.
    {"PeerRefreshesByReinvite",
     "caller_timer_peer_reinvite.xml",
     test::kSippCalls,
     3,
     1,
     {"newServer(offer)", "confirmed", "offer", "offer", "offer", "terminated"},
     Reason::RemoteBye},
};

TEST_P(SessionTimerTest, WithSipp) {
  const TimerCase& c = GetParam();
  mHarness.master()->addSupportedOptionTag("timer");
  mHarness.master()->setDefaultSessionTime(c.sessionTime);
  mHarness.master()->setDefaultMinSE(c.minSE);
  auto sipp = c.caller == test::kWeCall ? sippAnswers(c.scenario) : sippCalls(c.scenario);
  ASSERT_TRUE(sipp);
  if (c.caller == test::kWeCall) {
    call(sipp.port, true);
    if (c.reason == Reason::LocalBye) {
      hangUpWhenConnected();
    }
  } else {
    acceptOffer();
  }
  EXPECT_TRUE(waitFor("terminated")) << mRecorder.names();
  EXPECT_EQ(mRecorder.lastReason, c.reason);
  EXPECT_TRUE(peerPassed(sipp)) << mRecorder.names();
  EXPECT_TRUE(test::inOrder(mRecorder, c.expected)) << mRecorder.names();
  if (c.reason != Reason::Timeout) {
    EXPECT_EQ(mRecorder.count("sessionExpired"), 0u) << mRecorder.names();
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, SessionTimerTest, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// RFC 4028 on virtual time, with the intervals a peer really asks for: the
// refresher sends its refresh at half the interval (section 10), and the
// side that only watches sends BYE the lesser of 32 s and a third of the
// interval before it runs out.
struct TimerDelayCase {
  const char* name;
  uint32_t sessionExpires;  // the peer's INVITE asks for it
  const char* refresher;    // the peer's INVITE names it: "uas" is this side
  MethodTypes sent;         // what this side sends when its timer fires
  // When this side sends it (ms after its 2xx), the peer answering each.
  std::vector<uint64_t> atMs;
};

const TimerDelayCase kTimerDelayCases[] = {
    {"WeRefreshAtHalfTheInterval", 90, "uas", UPDATE, {45000, 90000}},
    {"WeRefreshALongSessionAtHalfTheInterval", 1800, "uas", UPDATE, {900000, 1800000}},
    {"WeEndAThirdBeforeTheEnd", 90, "uac", BYE, {60000}},
    {"WeEndALongSession32sBeforeTheEnd", 1800, "uac", BYE, {1768000}},
};

class SessionTimerDelayTest : public ::testing::TestWithParam<TimerDelayCase> {
 protected:
  SessionTimerDelayTest() { mCall.callee().master()->addSupportedOptionTag("timer"); }

  test::SteppedPeerCall mCall;
};

TEST_P(SessionTimerDelayTest, FiresAtTheTimeTheRfcFixes) {
  const TimerDelayCase& c = GetParam();
  const std::string interval = std::to_string(c.sessionExpires);
  ASSERT_NO_FATAL_FAILURE(mCall.establish(
      "Supported: timer\r\nAllow: INVITE, ACK, BYE, UPDATE\r\nSession-Expires: " + interval +
      ";refresher=" + c.refresher + "\r\nMin-SE: 90\r\n"));
  const uint64_t answeredMs = mCall.stepped().elapsedMs();
  std::vector<uint64_t> sentMs;
  for (size_t n = 1; n <= c.atMs.size(); ++n) {
    ASSERT_TRUE(mCall.stepped().runUntil([&] { return mCall.request(c.sent, n) != nullptr; },
                                         c.atMs.back() + 1000))
        << getMethodName(c.sent) << " " << n << " " << mCall.recorder().names();
    sentMs.push_back(mCall.stepped().elapsedMs() - answeredMs);
    mCall.peerAnswers(*mCall.request(c.sent, n),
                      "Require: timer\r\nSession-Expires: " + interval + ";refresher=uac\r\n");
  }
  EXPECT_EQ(sentMs, c.atMs);
}

INSTANTIATE_TEST_SUITE_P(Rfc4028, SessionTimerDelayTest, ::testing::ValuesIn(kTimerDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resip
