// Transfers through the real dialog layer against SIPp: the REFERs our calls
// send (blind and attended) and their NOTIFYs, redirecting a ringing call,
// the REFERs of peers that make us call a third party, and an INVITE with
// Replaces that takes a call over.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/recon/CallFixture.hxx"
#include "resiprocate/rutil/LogCapture.hxx"

namespace recon::test {
namespace {

using Hooks = std::vector<std::string>;

// RFC 3986 section 2.1, for the characters a Call-ID and a tag may hold
// besides the unreserved ones.
std::string percentEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

// --- Transfers our calls start ---

struct TransferCase {
  const char* name;
  const char* scenario;
  const char* finalStatus;  // the sipfrag of the last NOTIFY
  bool success;
  int failureCode;
};

class TransferOutTest : public CallFixture, public ::testing::WithParamInterface<TransferCase> {};

const TransferCase kTransfers[] = {
    {"BlindSucceedsOnThe200", "call/callee_refer_notifies.xml", "200 OK", true, 0},
    {"BlindFailsOnTheTargetsRefusal", "call/callee_refer_notifies.xml", "486 Busy Here", false,
     486},
    {"BlindFailsWhenTheReferIsRefused", "call/callee_refer_refused.xml", "", false, 403},
};

TEST_P(TransferOutTest, OneOutcomePerTransfer) {
  const TransferCase& c = GetParam();
  start();
  auto sipp = sippAnswers(
      c.scenario, {"-key", "referto", "sip:carol@127.0.0.1:5999", "-key", "final", c.finalStatus});
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  RecordingConversationManager& m = manager();
  ASSERT_TRUE(m.waitFor("onParticipantConnected", handle)) << m.names();
  m.redirectParticipant(handle, address("carol", 5999), 302, 2);
  const char* outcome = c.success ? "onParticipantRedirectSuccess" : "onParticipantRedirectFailure";
  Record reported;
  ASSERT_TRUE(m.waitFor(outcome, handle, 10000, 1, &reported)) << m.names();
  EXPECT_EQ(reported.code, c.failureCode);
  // The host ends the transferred call.
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", handle)) << m.names();
  EXPECT_EQ(m.hooks(handle), (Hooks{"onParticipantConnected", outcome, "onParticipantTerminated",
                                    "onParticipantDestroyed"}))
      << m.names();
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferOutTest, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

class TransferTest : public CallFixture {};

// A call still ringing is redirected (RFC 3261 section 21.3.3), not
// transferred; the one outcome is success.
TEST_F(TransferTest, RingingCallIsRedirectedWithTheTargetAsContact) {
  start();
  auto sipp = sippCalls("call/caller_redirected.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = incomingCall();
  ASSERT_NE(handle, 0u);
  manager().redirectParticipant(handle, address("carol", 5999), 302, 2);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  EXPECT_EQ(manager().hooks(handle), (Hooks{"onIncomingParticipant", "onParticipantRedirectSuccess",
                                            "onParticipantTerminated", "onParticipantDestroyed"}))
      << manager().names();
}

// The REFER's Refer-To names the other call's peer and carries a Replaces
// for that dialog as its peer knows it (RFC 3891 section 7), escaped in the
// URI (RFC 3261 section 19.1.1).
TEST_F(TransferTest, AttendedTransferNamesTheOtherCallInTheReferTo) {
  start();
  RecordingConversationManager& m = manager();
  auto carol = sippAnswers("callee_offer.xml");
  ASSERT_TRUE(carol);
  const ParticipantHandle consultation = callUser("carol", carol.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", consultation)) << m.names();
  const resip::DialogId dialog = dialogOf(consultation);
  const std::string replaces = dialog.getCallId().toString() +
                               ";to-tag=" + dialog.getRemoteTag().toString() +
                               ";from-tag=" + dialog.getLocalTag().toString();
  const std::string referTo =
      "sip:carol@127.0.0.1:" + std::to_string(carol.port) + "?Replaces=" + percentEncoded(replaces);
  auto transferee = sippAnswers("call/callee_refer_notifies.xml",
                                {"-key", "referto", referTo, "-key", "final", "200 OK"});
  ASSERT_TRUE(transferee);
  const ParticipantHandle transferred = call(transferee.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", transferred)) << m.names();
  m.redirectToParticipant(transferred, consultation, 2);
  ASSERT_TRUE(m.waitFor("onParticipantRedirectSuccess", transferred)) << m.names();
  m.destroyParticipant(transferred);
  m.destroyParticipant(consultation);
  EXPECT_TRUE(peerPassed(transferee));
  EXPECT_TRUE(peerPassed(carol));
  EXPECT_EQ(m.count("onParticipantRedirectSuccess", transferred), 1u);
  EXPECT_EQ(m.count("onParticipantRedirectFailure", transferred), 0u);
}

// Both calls must exist; a transfer to a call that is gone never starts.
TEST_F(TransferTest, AttendedTransferToAGoneCallChangesNothing) {
  resip::test::LogCapture log(resip::Log::Warning);
  start();
  RecordingConversationManager& m = manager();
  m.sdpMode = SdpMode::Never;
  const ParticipantHandle handle = call(9);
  m.redirectToParticipant(handle, 999, 2);
  m.canAcceptCall(0);  // the command ran
  EXPECT_TRUE(
      log.contains("RedirectToParticipantCmd: invalid destination remote participant handle: 999"));
  EXPECT_TRUE(m.hooks(handle).empty()) << m.names();
}

// A transfer asked for while the hold's re-offer is out waits for its
// answer; then the REFER goes.
TEST_F(TransferTest, TransferWaitsForTheHoldsAnswer) {
  start();
  RecordingConversationManager& m = manager();
  auto sipp = sippAnswers("call/callee_hold_then_refer.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", handle)) << m.names();
  m.holdParticipant(handle, true);
  m.redirectParticipant(handle, address("carol", 5999), 302, 2);
  ASSERT_TRUE(m.waitFor("onParticipantRedirectSuccess", handle)) << m.names();
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", handle)) << m.names();
  EXPECT_EQ(m.hooks(handle),
            (Hooks{"onParticipantConnected", "onHoldStateChanged", "onParticipantRedirectSuccess",
                   "onParticipantTerminated", "onParticipantDestroyed"}))
      << m.names();
}

// Refer mode 0 counts the first 100 Trying as success: the leg then leaves
// the REFER's subscription, and the peer's 481 to that unsubscribe is no
// second outcome.
TEST_F(TransferTest, ModeZeroSucceedsOnTryingAndLeavesTheSubscription) {
  start();
  RecordingConversationManager& m = manager();
  auto sipp = sippAnswers("call/callee_refer_unsubscribed.xml", {"-key", "notify", "yes"});
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", handle)) << m.names();
  m.redirectParticipant(handle, address("carol", 5999), 302, 0);
  ASSERT_TRUE(m.waitFor("onParticipantRedirectSuccess", handle)) << m.names();
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", handle)) << m.names();
  EXPECT_EQ(m.count("onParticipantRedirectSuccess", handle), 1u);
  EXPECT_EQ(m.count("onParticipantRedirectFailure", handle), 0u) << m.names();
}

// The call ends while the transfer's outcome is still owed: the one
// outcome is a failure (487), once the dialog is gone.
TEST_F(TransferTest, HangingUpDuringATransferFailsIt) {
  resip::test::LogCapture log(resip::Log::Info);
  start();
  RecordingConversationManager& m = manager();
  auto sipp = sippAnswers("call/callee_refer_unsubscribed.xml", {"-key", "notify", "no"});
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", handle)) << m.names();
  m.redirectParticipant(handle, address("carol", 5999), 302, 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.contains("onReferAccepted: handle=") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m.destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", handle)) << m.names();
  EXPECT_EQ(m.hooks(handle), (Hooks{"onParticipantConnected", "onParticipantTerminated",
                                    "onParticipantRedirectFailure", "onParticipantDestroyed"}))
      << m.names();
  Record failed;
  ASSERT_TRUE(m.waitFor("onParticipantRedirectFailure", handle, 1000, 1, &failed));
  EXPECT_EQ(failed.code, 487);
}

// --- REFERs of the peer ---

struct ReferredCase {
  const char* name;
  const char* scenario;
  const char* target;  // the transfer target's scenario
};

class TransferredTest : public CallFixture, public ::testing::WithParamInterface<ReferredCase> {};

const ReferredCase kReferred[] = {
    // The target sees the REFER's Referred-By (RFC 3892).
    {"WithSubscriptionTheReferrerHearsByNotify", "caller_refer.xml", "carol.xml"},
    {"WithoutSubscription", "caller_refer_nosub.xml", "callee_offer.xml"},
};

// The new call has a handle of its own and is related to the transferred
// one; the referrer ends the transferred call.
TEST_P(TransferredTest, TheNewCallHasItsOwnHandle) {
  start();
  RecordingConversationManager& m = manager();
  auto carol = sippAnswers(GetParam().target);
  ASSERT_TRUE(carol);
  auto referrer = sippCalls(GetParam().scenario, {"-key", "carolport", std::to_string(carol.port)});
  ASSERT_TRUE(referrer);
  const ParticipantHandle transferred = incomingCall();
  ASSERT_NE(transferred, 0u);
  m.answerParticipant(transferred, false);
  Record related;
  ASSERT_TRUE(m.waitFor("onRelatedConversation", transferred, 10000, 1, &related)) << m.names();
  const auto newCall = static_cast<ParticipantHandle>(related.code);
  EXPECT_NE(newCall, transferred);
  EXPECT_NE(newCall, 0u);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", newCall)) << m.names();
  EXPECT_TRUE(peerPassed(referrer));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", transferred)) << m.names();
  m.destroyParticipant(newCall);
  EXPECT_TRUE(peerPassed(carol));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", newCall)) << m.names();
  EXPECT_EQ(m.hooks(transferred),
            (Hooks{"onIncomingParticipant", "onParticipantConnectedConfirmed",
                   "onRelatedConversation", "onParticipantTerminated", "onParticipantDestroyed"}))
      << m.names();
  EXPECT_EQ(m.count("onParticipantConnected", newCall), 1u) << m.names();
  EXPECT_EQ(m.count("onParticipantTerminated", newCall), 1u) << m.names();
}

INSTANTIATE_TEST_SUITE_P(Refers, TransferredTest, ::testing::ValuesIn(kReferred),
                         [](const auto& info) { return std::string(info.param.name); });

// The new call's offer cannot be built: the referrer hears 500 (sipfrag)
// and the new call ends at once, leaving nothing behind.
TEST_F(TransferTest, FailedOfferOfTheNewCallTellsTheReferrer500) {
  RecordingConversationManager& m = manager();
  std::atomic<int> legs{0};
  // Before the SIP processing thread runs: it reads the hook.
  m.onLegMade = [&legs](TestRemoteParticipant& leg) {
    if (++legs == 2) {
      leg.setSdpMode(SdpMode::Fail);
    }
  };
  start();
  auto referrer = sippCalls("call/caller_refer_failed_offer.xml", {"-key", "carolport", "5999"});
  ASSERT_TRUE(referrer);
  const ParticipantHandle transferred = incomingCall();
  ASSERT_NE(transferred, 0u);
  m.answerParticipant(transferred, false);
  Record related;
  ASSERT_TRUE(m.waitFor("onRelatedConversation", transferred, 10000, 1, &related)) << m.names();
  const auto newCall = static_cast<ParticipantHandle>(related.code);
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", newCall)) << m.names();
  EXPECT_EQ(m.hooks(newCall), (Hooks{"onParticipantTerminated", "onParticipantDestroyed"}));
  Record ended;
  ASSERT_TRUE(m.waitFor("onParticipantTerminated", newCall, 1000, 1, &ended));
  EXPECT_EQ(ended.code, 500);
  EXPECT_TRUE(peerPassed(referrer));
  EXPECT_EQ(legs, 2);
}

// RFC 3891: an INVITE whose Replaces names our call takes it over: answered
// at once, related to the old call, which is ended; the host hears of no
// new incoming call.
TEST_F(TransferTest, InviteWithReplacesTakesTheCallOver) {
  start();
  RecordingConversationManager& m = manager();
  auto first = sippCalls("call/caller_waits.xml");
  ASSERT_TRUE(first);
  const ParticipantHandle replaced = incomingCall();
  ASSERT_NE(replaced, 0u);
  m.answerParticipant(replaced, false);
  ASSERT_TRUE(m.waitFor("onParticipantConnectedConfirmed", replaced)) << m.names();
  // To-tag and from-tag as we, the receiver, see the dialog.
  const resip::DialogId dialog = dialogOf(replaced);
  const std::string replaces = dialog.getCallId().toString() +
                               ";to-tag=" + dialog.getLocalTag().toString() +
                               ";from-tag=" + dialog.getRemoteTag().toString();
  auto second = sippCalls("call/caller_replaces.xml", {"-key", "replaces", replaces});
  ASSERT_TRUE(second);
  Record related;
  ASSERT_TRUE(m.waitFor("onRelatedConversation", replaced, 10000, 1, &related)) << m.names();
  const auto replacing = static_cast<ParticipantHandle>(related.code);
  ASSERT_TRUE(m.waitFor("onParticipantConnectedConfirmed", replacing)) << m.names();
  EXPECT_TRUE(peerPassed(first));
  m.destroyParticipant(replacing);
  EXPECT_TRUE(peerPassed(second));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", replacing)) << m.names();
  // The offer answered at once is reported as a re-offer would be.
  EXPECT_EQ(m.hooks(replacing),
            (Hooks{"onParticipantOfferReceived", "onParticipantConnectedConfirmed",
                   "onParticipantTerminated", "onParticipantDestroyed"}))
      << m.names();
  EXPECT_EQ(m.count("onIncomingParticipant"), 1u) << m.names();
}

}  // namespace
}  // namespace recon::test
