#include "dum/ClientInviteAttempt.hxx"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dum/ClientAuthManager.hxx"
#include "resiprocate/dum/InviteFixture.hxx"
#include "resiprocate/dum/Kamailio.hxx"

namespace resip {
namespace {

using test::InviteFixture;
using Reason = InviteSessionHandler::TerminatedReason;

// How a call of ours ends before (or just as) it is answered, with SIPp
// checking the CANCEL, ACK and BYE it receives.
struct EndingCase {
  const char* name;
  const char* scenario;
  std::function<void(InviteFixture&)> setup;
  std::function<void(InviteFixture&, AppDialogSetHandle)> play;
  std::vector<std::string> expected;
  // The reason of the last onTerminated; Error when none is expected.
  Reason reason;
};

class CallEndingTest : public ::testing::TestWithParam<EndingCase>, public InviteFixture {};

void nothing(InviteFixture&) {}

void cancelWhenRinging(InviteFixture& f, AppDialogSetHandle) {
  ASSERT_TRUE(f.waitFor("provisional"));
  f.mRecorder.client->end();
}

const EndingCase kCases[] = {
    {"CancelWaitsForTheFirstProvisional",
     "callee_ringing_cancel.xml",
     nothing,
     [](InviteFixture&, AppDialogSetHandle call) { call->end(); },
     {},
     Reason::Error},
    {"CancelWhileRinging",
     "callee_ringing_cancel.xml",
     nothing,
     cancelWhenRinging,
     {"newClient(offer)", "provisional", "failure", "terminated"},
     Reason::LocalCancel},
    {"AnswerCrossingTheCancelIsAcknowledgedAndEnded",
     "callee_cancel_race.xml",
     nothing,
     cancelWhenRinging,
     {"newClient(offer)", "provisional", "terminated"},
     Reason::LocalCancel},
    {"StaleCallIsCancelled",
     "callee_ringing_cancel.xml",
     [](InviteFixture& f) { f.mProfile->setDefaultStaleCallTime(1); },
     [](InviteFixture&, AppDialogSetHandle) {},
     {"newClient(offer)", "provisional", "staleCall", "failure", "terminated"},
     Reason::LocalCancel},
    {"FailureWithoutEarlyDialogReachesASession",
     "callee_busy.xml",
     nothing,
     [](InviteFixture&, AppDialogSetHandle) {},
     {"newClient(offer)", "failure", "terminated"},
     Reason::Rejected},
    {"RedirectTriesContactsInQOrder",
     "callee_redirect.xml",
     nothing,
     [](InviteFixture& f, AppDialogSetHandle) {
       ASSERT_TRUE(f.waitFor("connected"));
       EXPECT_EQ(f.mRecorder.nextTargets, (std::vector<std::string>{"high", "low"}));
       f.mRecorder.session->end();
     },
     {"redirectReceived", "tryingNextTarget", "tryingNextTarget", "newClient(offer)", "answer",
      "connected", "terminated"},
     Reason::LocalBye},
};

TEST_P(CallEndingTest, WithSipp) {
  const EndingCase& c = GetParam();
  c.setup(*this);
  auto sipp = sippAnswers(c.scenario);
  ASSERT_TRUE(sipp);
  const AppDialogSetHandle call = this->call(sipp.port, true);
  c.play(*this, call);
  EXPECT_TRUE(peerPassed(sipp)) << mRecorder.names();
  if (c.reason != Reason::Error) {
    ASSERT_TRUE(waitFor("terminated")) << mRecorder.names();
    EXPECT_EQ(mRecorder.lastReason, c.reason);
  }
  EXPECT_TRUE(test::inOrder(mRecorder, c.expected)) << mRecorder.names();
  if (c.expected.empty()) {
    EXPECT_EQ(mRecorder.all().size(), 0u) << mRecorder.names();
  }
  // Every usage is gone with the call.
  mHarness.dum().shutdown(&mHarness);
  EXPECT_TRUE(mHarness.runUntil([&] { return mHarness.canBeDeleted(); }));
}

INSTANTIATE_TEST_SUITE_P(Calls, CallEndingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Forking through kamailio: bob is registered twice (two SIPp), both ring;
// the first answers, the other answers too although the proxy cancels it.
// The first 200 wins; the other is acknowledged and ended with BYE
// (through the proxy's Record-Route), its early session destroyed.
TEST(ForkingTest, TheSecondAnswerIsAcknowledgedAndEnded) {
  // One worker: with two, the ACK and the BYE alice sends back to back to
  // the second fork may be relayed in the wrong order.
  test::KamailioOptions options;
  options.children = 1;
  test::Kamailio kamailio(options);
  ASSERT_TRUE(kamailio.ready());
  InviteFixture alice;
  alice.mHarness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
  alice.mProfile->setDigestCredential(Data(kamailio.hostPort()), "alice",
                                      test::Kamailio::password());
  const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.sipPort());
  std::vector<test_support::PortPeer> forks;
  for (const char* scenario : {"fork_first.xml", "fork_second.xml"}) {
    forks.push_back(InviteFixture::startSipp(scenario, {}));
    ASSERT_TRUE(forks.back());
    auto registration = InviteFixture::startSipp(
        "register.xml",
        {proxy, "-s", "bob", "-au", "bob", "-ap", test::Kamailio::password(), "-key", "cport",
         std::to_string(forks.back().port), "-key", "expires", "60"});
    ASSERT_TRUE(registration);
    ASSERT_EQ(registration.process->waitForExit(15000), 0);
  }
  alice.call(kamailio.sipPort(), true, "bob");
  ASSERT_TRUE(alice.waitFor("forkDestroyed")) << alice.mRecorder.names();
  EXPECT_EQ(alice.mRecorder.count("newClient(offer)"), 2u);
  EXPECT_EQ(alice.mRecorder.count("provisional"), 2u);
  EXPECT_EQ(alice.mRecorder.count("connected"), 1u);
  alice.mRecorder.session->end();
  for (auto& fork : forks) {
    EXPECT_TRUE(alice.peerPassed(fork)) << alice.mRecorder.names();
  }
  EXPECT_EQ(alice.mRecorder.count("terminated"), 1u);
}

}  // namespace
}  // namespace resip
