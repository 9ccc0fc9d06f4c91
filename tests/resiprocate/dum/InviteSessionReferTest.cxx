/*
 * Exercises call transfer by REFER from several sides: the party told to call someone else, the
 * party that asks for it, and the target that receives an INVITE with Replaces. A last test covers
 * a REFER outside any dialog. The peers are SIPp processes or further InviteFixtures in this
 * process. A manager makes progress only while the test's thread runs it, so the tests wait
 * through waitFor, peerPassed, runUntil or runParties and then check the recorded events and
 * NOTIFY lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dum/DialogUsageManager.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "resiprocate/dum/InviteFixture.hxx"

namespace resip {
namespace {

using test::audioSdp;
using test::InviteFixture;

// This side is transferred: SIPp calls, then REFERs the call to carol (a
// second SIPp), with and without subscription.
class TransferredTest : public ::testing::Test, public InviteFixture {
 protected:
  TransferredTest() {
    mRecorder.autoAccept = true;
    mRecorder.onReferAction = [this](InviteSessionHandle, ServerSubscriptionHandle sub,
                                     const SipMessage& refer) {
      // The subscription is accepted before the new call starts, because that call is tied to it
      // and reports its progress through it as NOTIFYs.
      sub->send(sub->accept(202));
      DialogUsageManager& dum = mHarness.dum();
      dum.send(dum.makeInviteSessionFromRefer(refer, mProfile, sub, audioSdp().get()));
    };
    mRecorder.onReferNoSubAction = [this](InviteSessionHandle h, const SipMessage& refer) {
      h->acceptReferNoSub();
      DialogUsageManager& dum = mHarness.dum();
      // No subscription is passed here, so the outcome of the new call is not reported to the
      // referrer.
      dum.send(dum.makeInviteSessionFromRefer(refer, mProfile, audioSdp().get()));
    };
  }

  // Runs a whole transfer that succeeds. A failed ASSERT leaves only this method; the calling test
  // still goes on to its own checks.
  void transfer(const char* scenario, const char* carolScenario) {
    // Carol has to be up first, since her port is handed to the caller's scenario, which puts it
    // into the REFER.
    auto carol = sippAnswers(carolScenario);
    ASSERT_TRUE(carol);
    auto caller = sippCalls(scenario, {"-key", "carolport", std::to_string(carol.port)});
    ASSERT_TRUE(caller);
    // This can only be the call to carol: the incoming call logs "connectedServer" instead.
    ASSERT_TRUE(waitFor("connected")) << mRecorder.names();
    EXPECT_TRUE(peerPassed(caller)) << mRecorder.names();
    mRecorder.client->end();
    EXPECT_TRUE(peerPassed(carol)) << mRecorder.names();
    // One for the call from SIPp and one for the call to carol.
    EXPECT_TRUE(waitFor("terminated", 2)) << mRecorder.names();
  }
};

TEST_F(TransferredTest, ReferWithSubscriptionNotifiesTryingThenTheFinalStatus) {
  transfer("caller_refer.xml", "carol.xml");
  EXPECT_TRUE(test::inOrder(mRecorder, {"confirmed", "refer", "newClient(offer)", "connected"}))
      << mRecorder.names();
}

// The target's refusal reaches the referrer as the final sipfrag.
TEST_F(TransferredTest, ReferToABusyTargetNotifiesItsAnswer) {
  auto carol = sippAnswers("callee_busy.xml");
  ASSERT_TRUE(carol);
  auto caller =
      sippCalls("caller_refer_busy.xml", {"-key", "carolport", std::to_string(carol.port)});
  ASSERT_TRUE(caller);
  // The transfer() helper does not fit here: it waits for "connected", which a refused call never
  // reaches.
  EXPECT_TRUE(peerPassed(carol)) << mRecorder.names();
  EXPECT_TRUE(peerPassed(caller)) << mRecorder.names();
  EXPECT_TRUE(waitFor("terminated", 2)) << mRecorder.names();
  EXPECT_TRUE(test::inOrder(mRecorder, {"confirmed", "refer", "newClient(offer)", "failure"}))
      << mRecorder.names();
  EXPECT_EQ(mRecorder.count("connected"), 0u);
}

TEST_F(TransferredTest, ReferWithoutSubscriptionIsAcceptedWithReferSubFalse) {
  transfer("caller_refer_nosub.xml", "carol_plain.xml");
  EXPECT_TRUE(
      test::inOrder(mRecorder, {"confirmed", "referNoSub", "newClient(offer)", "connected"}))
      << mRecorder.names();
}

// This side transfers: its REFER with subscription hears 100 then 200.
TEST(TransferorTest, OurReferHearsTheProgressByNotify) {
  InviteFixture alice;
  auto bob = InviteFixture::startSipp("callee_refer.xml", {});
  ASSERT_TRUE(bob);
  alice.call(bob.port, true);
  ASSERT_TRUE(alice.waitFor("connected"));
  // No peer is started on port 5999; the progress comes from bob's scenario, not from a real call
  // to carol.
  alice.mRecorder.session->refer(InviteFixture::uriOf("carol", 5999));
  ASSERT_TRUE(alice.waitFor("referSubscriptionEnded")) << alice.mRecorder.names();
  // The first line came with "notifyActive", the second with the NOTIFY that ended the
  // subscription.
  EXPECT_EQ(alice.mRecorder.notifyFrags,
            (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 200 OK"}));
  alice.mRecorder.session->end();
  EXPECT_TRUE(alice.peerPassed(bob)) << alice.mRecorder.names();
  EXPECT_TRUE(test::inOrder(
      alice.mRecorder, {"referAccepted", "notifyActive", "referSubscriptionEnded", "terminated"}))
      << alice.mRecorder.names();
}

// Attended transfer between three dialog layers: alice talks to bob and to
// carol, then asks bob to call carol in place of her (REFER with Replaces);
// carol finds the session the INVITE replaces.
TEST(AttendedTransferTest, InviteWithReplacesFindsTheReplacedSession) {
  InviteFixture alice("alice");
  InviteFixture bob("bob");
  InviteFixture carol("carol");
  bob.mRecorder.autoAccept = true;
  carol.mRecorder.autoAccept = true;
  bob.mRecorder.onReferAction = [&bob](InviteSessionHandle, ServerSubscriptionHandle sub,
                                       const SipMessage& refer) {
    sub->send(sub->accept(202));
    DialogUsageManager& dum = bob.mHarness.dum();
    dum.send(dum.makeInviteSessionFromRefer(refer, bob.mProfile, sub, audioSdp().get()));
  };
  // This is a std::initializer_list, as runParties takes it. All three managers have to run in
  // turn; waiting on alice alone would leave bob and carol unable to answer.
  const auto all = {&alice, &bob, &carol};
  alice.call(bob.mPort, true, "bob");
  ASSERT_TRUE(test::runParties(all, [&] { return alice.mRecorder.count("connected") == 1; }));
  // Copied now, because the call to carol overwrites the recorder's session.
  const InviteSessionHandle withBob = alice.mRecorder.session;
  alice.call(carol.mPort, true, "carol");
  ASSERT_TRUE(test::runParties(all, [&] { return alice.mRecorder.count("connected") == 2; }));
  const InviteSessionHandle withAlice = carol.mRecorder.session;

  InviteSessionHandle replaced;
  carol.mRecorder.onIncoming = [&](ServerInviteSessionHandle, const SipMessage& invite) {
    if (invite.exists(h_Replaces)) {
      const auto found = carol.mHarness.dum().findInviteSession(invite.header(h_Replaces));
      EXPECT_EQ(found.second, 0);
      replaced = found.first;
    }
  };
  // The second argument is alice's call with carol, the latest session by now; it is the one the
  // REFER names for replacement.
  withBob->refer(InviteFixture::uriOf("carol", carol.mPort), alice.mRecorder.session);
  ASSERT_TRUE(test::runParties(all, [&] { return replaced.isValid(); })) << carol.mRecorder.names();
  EXPECT_EQ(replaced, withAlice);
  // Target-Dialog (RFC 4538) names the same session by its local and
  // remote tags, in either view.
  const DialogId& id = withAlice->getDialogId();
  CallID target;
  target.value() = id.getCallId();
  // The id holds carol's view, so the tags are swapped to name the dialog as alice sees it.
  target.param(ExtensionParameter("local-tag")) = id.getRemoteTag();
  target.param(ExtensionParameter("remote-tag")) = id.getLocalTag();
  EXPECT_EQ(carol.mHarness.dum().findInviteSession(target).first, withAlice);
  // The lookup only finds the old session; ending it is left to the application.
  replaced->end();
  ASSERT_TRUE(test::runParties(all, [&] {
    return alice.mRecorder.count("referSubscriptionEnded") == 1;
  })) << alice.mRecorder.names();
  EXPECT_EQ(alice.mRecorder.notifyFrags,
            (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 200 OK"}));
  // Only bob's call to carol counts; the one from alice was logged as "connectedServer".
  EXPECT_EQ(bob.mRecorder.count("connected"), 1u);
  // A Replaces that names nothing.
  CallID unknown;
  unknown.value() = "nosuchcall";
  unknown.param(p_toTag) = "a";
  unknown.param(p_fromTag) = "b";
  // An unknown dialog gives 481, where a match above gave 0.
  EXPECT_EQ(carol.mHarness.dum().findInviteSession(unknown).second, 481);
}

// An out-of-dialog REFER that the application leaves unanswered gets a
// final answer when the dialog layer shuts down, with or without
// subscription.
class UnansweredRefer : public OutOfDialogHandler {
 public:
  void onSuccess(ClientOutOfDialogReqHandle, const SipMessage&) override {}
  void onFailure(ClientOutOfDialogReqHandle, const SipMessage&) override {}
  // Counts the request and deliberately sends no answer, so that it is still open at shutdown.
  void onReceivedRequest(ServerOutOfDialogReqHandle, const SipMessage&) override { ++received; }
  int received = 0;
};

class OutOfDialogReferTest : public ::testing::TestWithParam<const char*>, public InviteFixture {};

TEST_P(OutOfDialogReferTest, UnansweredReferIsAnsweredAtShutdown) {
  UnansweredRefer refers;
  mHarness.dum().addOutOfDialogHandler(REFER, &refers);
  auto sipp = sippCalls(GetParam());
  ASSERT_TRUE(sipp);
  // A REFER with subscription shows up as "newSubscription", one without in the handler above; the
  // sum covers both scenarios.
  ASSERT_TRUE(
      mHarness.runUntil([&] { return refers.received + mRecorder.count("newSubscription") == 1; }));
  mHarness.dum().shutdown(&mHarness);
  // The manager has to keep running after shutdown(), as the closing work is done while it
  // processes; the harness is told when that is over.
  EXPECT_TRUE(mHarness.runUntil([&] { return mHarness.canBeDeleted(); }));
  EXPECT_TRUE(peerPassed(sipp));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSubscription, OutOfDialogReferTest,
                         ::testing::Values("ood_refer.xml", "ood_refer_nosub.xml"));

}  // namespace
}  // namespace resip
