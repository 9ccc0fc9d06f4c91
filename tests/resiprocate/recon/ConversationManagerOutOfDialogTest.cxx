// Requests outside the calls through the real dialog layer against SIPp:
// OPTIONS, NOTIFY, REFER (a call's Target-Dialog, or a new call waiting for
// the host) and SIP MESSAGE both ways.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resiprocate/recon/CallFixture.hxx"
#include "stack/TransactionTimer.hxx"

namespace recon::test {
namespace {

using Hooks = std::vector<std::string>;

class OutOfDialogTest : public CallFixture {};

// A shorter T1 for the stack while it lives.
class ScopedT1 {
 public:
  explicit ScopedT1(uint32_t ms) : mSaved(resip::TransactionTimer::T1) {
    // T1 is one static for the whole process, so the destructor puts the old value back; otherwise
    // later tests would run with the short timer.
    resip::TransactionTimer::T1 = ms;
  }
  ~ScopedT1() { resip::TransactionTimer::T1 = mSaved; }
  // A copy would write the saved value back at the end of its own life, while the first object
  // still needs the short T1.
  ScopedT1(const ScopedT1&) = delete;
  ScopedT1& operator=(const ScopedT1&) = delete;

 private:
  const uint32_t mSaved;
};

TEST_F(OutOfDialogTest, OptionsAreAnsweredWithWhatWeAllow) {
  start();
  auto sipp = sippCalls("call/ood_options.xml");
  ASSERT_TRUE(sipp);
  EXPECT_TRUE(peerPassed(sipp));
  // The hooks are looked at after the stop, so one that came late would count too.
  mHarness.stop();
  EXPECT_TRUE(manager().hooks().empty()) << manager().names();
}

TEST_F(OutOfDialogTest, NotifyReachesItsAccount) {
  start();
  auto sipp = sippCalls("call/ood_notify.xml");
  ASSERT_TRUE(sipp);
  EXPECT_TRUE(peerPassed(sipp));
  Record notify;
  // The arguments are the hook, its handle, the time limit in milliseconds, how many to wait for
  // and where to put the record. Handle 0 matches whatever handle the hook carries.
  ASSERT_TRUE(manager().waitFor("onReceivedRequestNotify", 0, 1000, 1, &notify));
  EXPECT_EQ(notify.code, static_cast<int>(mAccount));
  EXPECT_EQ(notify.text, "message-summary Messages-Waiting: yes\r\n");
}

// --- MESSAGE ---

TEST_F(OutOfDialogTest, ReceivedMessageKeepsItsContentType) {
  start();
  auto sipp = sippCalls("call/message_sender.xml");
  ASSERT_TRUE(sipp);
  EXPECT_TRUE(peerPassed(sipp));
  Record message;
  ASSERT_TRUE(manager().waitFor("onPagerMessageReceived", 0, 1000, 1, &message));
  EXPECT_EQ(message.handle, 701u);  // the first message id
  EXPECT_EQ(message.code, static_cast<int>(mAccount));
  // The record's text is the content type, a space and the body.
  EXPECT_EQ(message.text, "application/json {\"text\":\"hi alice\"}\r\n");
}

// A MESSAGE we send: the content type asked for, the one that goes out, the
// peer's answer and the success the host hears.
struct SentCase {
  const char* name;
  const char* contentType;
  // What SIPp checks on the wire; it differs from contentType where text/plain is put in.
  const char* wireType;
  const char* answer;
  bool success;
};

class MessageSentTest : public CallFixture, public ::testing::WithParamInterface<SentCase> {};

// A type is replaced by text/plain when it is empty, has nothing before the slash or one character
// after it. Parameters after the type go out unchanged.
const SentCase kSent[] = {
    {"Json", "application/json", "application/json", "200 OK", true},
    {"ParametersAreKept", "text/plain;charset=UTF-8", "text/plain;charset=UTF-8", "200 OK", true},
    {"EmptyTypeIsPlainText", "", "text/plain", "200 OK", true},
    {"OneCharacterSubtypeIsPlainText", "text/x", "text/plain", "200 OK", true},
    {"LeadingSlashIsPlainText", "/json", "text/plain", "200 OK", true},
    {"AcceptedLater", "text/plain", "text/plain", "202 Accepted", true},
    {"Refused", "text/plain", "text/plain", "404 Not Found", false},
};

TEST_P(MessageSentTest, TheFinalAnswerReachesTheHost) {
  const SentCase& c = GetParam();
  start();
  // The scenario takes the bare status code: 404 Not Found gives 404.
  const std::string code = std::string(c.answer).substr(0, 3);
  auto sipp =
      sippAnswers("call/message_taker.xml", {"-key", "ctype", c.wireType, "-key", "code", code});
  ASSERT_TRUE(sipp);
  const PagerMessageId id = manager().createPagerMessage(
      address("bob", sipp.port), mAccount, "hello", c.contentType, {{"X-Note", "first"}});
  EXPECT_EQ(id, 701u);
  Record sent;
  ASSERT_TRUE(manager().waitFor("onPagerMessageSentState", id, 10000, 1, &sent))
      << manager().names();
  // Both 200 and 202 count as success, 404 does not.
  EXPECT_EQ(sent.flag1, c.success);
  EXPECT_EQ(sent.text, c.answer);
  EXPECT_TRUE(peerPassed(sipp));
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageSentTest, ::testing::ValuesIn(kSent),
                         [](const auto& info) { return std::string(info.param.name); });

// A MESSAGE that cannot go out fails at once, with no answer text.
TEST_F(OutOfDialogTest, MessagesThatCannotGoOutFail) {
  start();
  RecordingConversationManager& m = manager();
  const resip::NameAddr bob = address("bob", 9);
  // No account has this number. The call still returns an id, and the failure comes through the
  // hook under that id.
  const PagerMessageId noAccount = m.createPagerMessage(bob, mAccount + 1, "hi", "", {});
  // The space makes the type invalid; unlike text/x it is not replaced by text/plain but fails the
  // message.
  const PagerMessageId badType = m.createPagerMessage(bob, mAccount, "hi", "te xt/plain", {});
  for (const PagerMessageId id : {noAccount, badType}) {
    Record sent;
    ASSERT_TRUE(m.waitFor("onPagerMessageSentState", id, 5000, 1, &sent)) << m.names();
    EXPECT_FALSE(sent.flag1) << id;
    EXPECT_EQ(sent.text, "") << id;
  }
}

// --- REFER outside a call ---

// The call the REFER's Target-Dialog names is transferred: a new call to
// the target, related to it.
TEST_F(OutOfDialogTest, ReferNamingOurCallTransfersIt) {
  start();
  RecordingConversationManager& m = manager();
  auto bob = sippAnswers("callee_offer.xml");
  auto carol = sippAnswers("callee_offer.xml");
  ASSERT_TRUE(bob && carol);
  const ParticipantHandle transferred = call(bob.port);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", transferred)) << m.names();
  // Taken after Connected, because the remote tag comes with the peer's answer.
  const resip::DialogId dialog = dialogOf(transferred);
  // RFC 4538: the tags as the referrer (our peer) sees the dialog.
  const std::string target = dialog.getCallId().toString() +
                             ";local-tag=" + dialog.getRemoteTag().toString() +
                             ";remote-tag=" + dialog.getLocalTag().toString();
  auto referrer =
      sippCalls("call/ood_refer_target_dialog.xml",
                {"-key", "target", target, "-key", "carolport", std::to_string(carol.port)});
  ASSERT_TRUE(referrer);
  EXPECT_TRUE(peerPassed(referrer));
  Record related;
  ASSERT_TRUE(m.waitFor("onRelatedConversation", transferred, 10000, 1, &related)) << m.names();
  // The hook's handle is the old call, its code the new one.
  const auto newCall = static_cast<ParticipantHandle>(related.code);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", newCall)) << m.names();
  // The test hangs up both calls before it checks the two peers, whose scenario ends with our BYE.
  m.destroyParticipant(transferred);
  m.destroyParticipant(newCall);
  EXPECT_TRUE(peerPassed(bob));
  EXPECT_TRUE(peerPassed(carol));
  // The host is not asked: the Target-Dialog already named the call to transfer.
  EXPECT_EQ(m.count("onRequestOutgoingParticipant"), 0u) << m.names();
}

// A REFER that names no call waits for the host, which decides.
struct PendingCase {
  const char* name;
  const char* scenario;
  const char* answer;  // what the referrer must get
  // Called with the waiting call's handle once the host was asked.
  std::function<void(RecordingConversationManager&, ParticipantHandle)> decide;
  Hooks hooks;  // of the waiting call
  // The code of the end report, here the same number as answer.
  int endCode;
};

class PendingReferTest : public CallFixture, public ::testing::WithParamInterface<PendingCase> {};

void rejectWith403(RecordingConversationManager& m, ParticipantHandle h) {
  m.rejectParticipant(h, 403);
}

// Stands before kPending, which copies it: objects of one source file are initialised in the order
// they are written. The timeout and shutdown tests expect the same hooks.
const Hooks kRefused{"onRequestOutgoingParticipant", "onParticipantTerminated",
                     "onParticipantDestroyed"};

const PendingCase kPending[] = {
    {"RejectedByTheHost", "call/ood_refer_nosub.xml", "403", rejectWith403, kRefused, 403},
    {"SubscriptionRejectedByTheHost", "call/ood_refer_sub.xml", "403", rejectWith403, kRefused,
     403},
    {"RedirectedByTheHost", "call/ood_refer_nosub.xml", "302",
     [](RecordingConversationManager& m, ParticipantHandle h) {
       // The call to dave is not placed; the referrer gets the 302 and the waiting call ends.
       m.redirectParticipant(h, CallFixture::address("dave", 5999), 302, 2);
     },
     kRefused, 302},
    // RFC 3261 section 21.6.4: the host hangs the waiting call up.
    {"DeclinedWhenTheHostEndsIt", "call/ood_refer_nosub.xml", "603",
     [](RecordingConversationManager& m, ParticipantHandle h) { m.destroyParticipant(h); },
     kRefused, 603},
};

TEST_P(PendingReferTest, TheHostDecides) {
  const PendingCase& c = GetParam();
  start();
  RecordingConversationManager& m = manager();
  // Port 5999 needs no listener. None of these decisions places the call, so the REFER's target is
  // not reached.
  auto referrer = sippCalls(c.scenario, {"-key", "carolport", "5999", "-key", "code", c.answer});
  ASSERT_TRUE(referrer);
  Record asked;
  ASSERT_TRUE(m.waitFor("onRequestOutgoingParticipant", 0, 10000, 1, &asked)) << m.names();
  EXPECT_EQ(asked.code, static_cast<int>(mAccount));
  c.decide(m, asked.handle);
  EXPECT_TRUE(peerPassed(referrer));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", asked.handle)) << m.names();
  // onParticipantDestroyed ends the expected list, so after waiting for it the whole list can be
  // compared.
  EXPECT_EQ(m.hooks(asked.handle), c.hooks) << m.names();
  Record ended;
  ASSERT_TRUE(m.waitFor("onParticipantTerminated", asked.handle, 1000, 1, &ended));
  EXPECT_EQ(ended.code, c.endCode);
}

INSTANTIATE_TEST_SUITE_P(Refers, PendingReferTest, ::testing::ValuesIn(kPending),
                         [](const auto& info) { return std::string(info.param.name); });

// Accepted, the waiting call becomes the call to the REFER's target; with
// the subscription the referrer hears how it went.
class AcceptedReferTest : public CallFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(AcceptedReferTest, TheWaitingCallCallsTheTarget) {
  start();
  RecordingConversationManager& m = manager();
  // Carol comes first, since her port goes into the REFER.
  auto carol = sippAnswers("callee_offer.xml");
  ASSERT_TRUE(carol);
  auto referrer = sippCalls(
      GetParam(), {"-key", "carolport", std::to_string(carol.port), "-key", "code", "202"});
  ASSERT_TRUE(referrer);
  Record asked;
  ASSERT_TRUE(m.waitFor("onRequestOutgoingParticipant", 0, 10000, 1, &asked)) << m.names();
  // The host's yes. The waiting call keeps its handle and is now placed to carol, so the later
  // hooks are awaited on the same handle.
  m.answerParticipant(asked.handle, false);
  ASSERT_TRUE(m.waitFor("onParticipantConnected", asked.handle)) << m.names();
  // Checked once carol has answered, as a referrer with a subscription is told the final outcome
  // only then.
  EXPECT_TRUE(peerPassed(referrer));
  m.destroyParticipant(asked.handle);
  EXPECT_TRUE(peerPassed(carol));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", asked.handle)) << m.names();
}

INSTANTIATE_TEST_SUITE_P(Refers, AcceptedReferTest,
                         ::testing::Values("call/ood_refer_nosub.xml", "call/ood_refer_sub.xml"),
                         [](const auto& info) {
                           // The parameter is a path, and a test name may not contain slashes or
                           // dots, so the name comes from the index.
                           return std::string(info.index == 0 ? "WithoutSubscription"
                                                              : "WithSubscription");
                         });

// Never decided: declined (603) after 32*T1, within the referrer's
// transaction time; nothing is left behind.
TEST_F(OutOfDialogTest, UndecidedReferIsDeclinedInTime) {
  // Set before the stack starts. 32 * 50 gives 1600 ms; with the usual T1 of 500 ms the test would
  // wait 16 s.
  const ScopedT1 shortT1(50);
  start();
  RecordingConversationManager& m = manager();
  auto referrer =
      sippCalls("call/ood_refer_nosub.xml", {"-key", "carolport", "5999", "-key", "code", "603"});
  ASSERT_TRUE(referrer);
  Record asked;
  ASSERT_TRUE(m.waitFor("onRequestOutgoingParticipant", 0, 10000, 1, &asked)) << m.names();
  EXPECT_TRUE(peerPassed(referrer));
  ASSERT_TRUE(m.waitFor("onParticipantDestroyed", asked.handle)) << m.names();
  EXPECT_EQ(m.hooks(asked.handle), kRefused) << m.names();
  Record delayed;
  for (const Record& record : m.all()) {
    // A delayed post is recorded with its delay in code and the command's brief() in text, so the
    // name is compared with its spaces and colon.
    if (record.kind == "delayed" && record.text == " PendingOODReferTimeoutCmd: ") {
      delayed = record;
    }
  }
  EXPECT_EQ(delayed.code, 32 * 50);
}

// The user agent shuts down while the host has not decided: declined.
TEST_F(OutOfDialogTest, UndecidedReferIsDeclinedAtShutdown) {
  start();
  RecordingConversationManager& m = manager();
  auto referrer =
      sippCalls("call/ood_refer_sub.xml", {"-key", "carolport", "5999", "-key", "code", "603"});
  ASSERT_TRUE(referrer);
  Record asked;
  ASSERT_TRUE(m.waitFor("onRequestOutgoingParticipant", 0, 10000, 1, &asked)) << m.names();
  mHarness.stop();
  EXPECT_TRUE(peerPassed(referrer));
  // No wait for the hooks: once stop() has returned they must all be there.
  EXPECT_EQ(m.hooks(asked.handle), kRefused) << m.names();
}

}  // namespace
}  // namespace recon::test
