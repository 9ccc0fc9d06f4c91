#include "dum/InviteSessionTimer.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resiprocate/dum/InviteFixture.hxx"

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

}  // namespace
}  // namespace resip
