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
  // This side's Min-SE (its session interval is 2 s).
  uint32_t minSE;
  std::vector<std::string> expected;
  Reason reason;
};

class SessionTimerTest : public ::testing::TestWithParam<TimerCase>, public InviteFixture {};

const TimerCase kCases[] = {
    {"RefreshedByUpdateAtHalfTheInterval",
     "caller_timer_refresh.xml",
     test::kSippCalls,
     1,
     {"newServer(offer)", "confirmed", "terminated"},
     Reason::RemoteBye},
    {"EndsWithByeWhenThePeerDoesNotRefresh",
     "caller_timer_expiry.xml",
     test::kSippCalls,
     1,
     {"confirmed", "sessionExpired", "terminated"},
     Reason::Timeout},
    {"IntervalBelowMinSeIsRefusedWith422",
     "caller_timer_422.xml",
     test::kSippCalls,
     2,
     {"newServer(offer)", "confirmed", "terminated"},
     Reason::RemoteBye},
    {"Our422IsAnsweredWithTheMinSeAsked",
     "callee_timer_422.xml",
     test::kWeCall,
     1,
     {"newClient(offer)", "answer", "connected", "terminated"},
     Reason::LocalBye},
};

TEST_P(SessionTimerTest, WithSipp) {
  const TimerCase& c = GetParam();
  mHarness.master()->addSupportedOptionTag("timer");
  mHarness.master()->setDefaultSessionTime(2);
  mHarness.master()->setDefaultMinSE(c.minSE);
  auto sipp = c.caller == test::kWeCall ? sippAnswers(c.scenario) : sippCalls(c.scenario);
  ASSERT_TRUE(sipp);
  if (c.caller == test::kWeCall) {
    call(sipp.port, true);
    hangUpWhenConnected();
  } else {
    acceptOffer();
  }
  EXPECT_TRUE(waitFor("terminated")) << mRecorder.names();
  EXPECT_EQ(mRecorder.lastReason, c.reason);
  EXPECT_TRUE(peerPassed(sipp)) << mRecorder.names();
  EXPECT_TRUE(test::inOrder(mRecorder, c.expected)) << mRecorder.names();
}

INSTANTIATE_TEST_SUITE_P(Intervals, SessionTimerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resip
