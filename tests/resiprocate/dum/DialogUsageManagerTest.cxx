/*
 * Tests the manager's command queue, connection notices, thread checks, request checks and
 * shutdown. The manager runs on the test's own thread, inside runUntil, so whatever is posted or
 * received takes effect there and a test must call it before looking at results. Commands and
 * listeners write into objects the test owns. For the request checks a raw UDP peer sends
 * hand-written SIP text, and a second thread reads the answers while the test thread keeps the
 * manager running. The last shutdown test uses a Kamailio server in place of that peer.
 */
#include "dum/DialogUsageManager.hxx"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientPagerMessage.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DumCommand.hxx"
#include "dum/Postable.hxx"
#include "dum/ServerSubscription.hxx"
#include "dum/ServerSubscriptionHandler.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/GenericContents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

using test::DumHarness;
using test::LoopbackPeer;

// Holds references to the test's variables, so a clone counts into the same place as its source.
// Those variables must outlive any command still queued.
class CountingCommand : public DumCommand {
 public:
  CountingCommand(std::atomic<int>& runs, std::thread::id& ranOn) : mRuns(runs), mRanOn(ranOn) {}
  void executeCommand() override {
    // The id is written before the count goes up, so whoever waits for the count finds the id
    // already set.
    mRanOn = std::this_thread::get_id();
    ++mRuns;
  }
  Message* clone() const override { return new CountingCommand(mRuns, mRanOn); }
  std::ostream& encode(std::ostream& str) const override { return str << "CountingCommand"; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  std::atomic<int>& mRuns;
  std::thread::id& mRanOn;
};

// Its exception leaves executeCommand uncaught, so it is up to the code that runs commands to
// contain it.
class ThrowingCommand : public DumCommandAdapter {
 public:
  void executeCommand() override { throw std::runtime_error("handler fault"); }
  std::ostream& encode(std::ostream& str) const override { return str << "ThrowingCommand"; }
};

TEST(DialogUsageManagerTest, CommandsRunOnTheProcessingThreadInOrderAndAfterTheirDelay) {
  DumHarness harness;
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  // Posting from another thread is allowed, unlike the operations in the death test. The join
  // comes first, so the command is already queued when processing starts and its thread id can
  // only match the test's if it was not run by the poster.
  std::thread poster([&] { harness.dum().post(std::make_unique<CountingCommand>(runs, ranOn)); });
  poster.join();
  ASSERT_TRUE(harness.runUntil([&] { return runs == 1; }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // Taken before the post, so the measured time includes the whole delay. The check below asks for
  // 140 ms of the 150, which leaves 10 ms for timer rounding.
  const auto start = std::chrono::steady_clock::now();
  harness.dum().postMS(CountingCommand(runs, ranOn), 150);
  ASSERT_TRUE(harness.runUntil([&] { return runs == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
}

TEST(DialogUsageManagerTest, AnExceptionOfACommandDoesNotStopProcessing) {
  DumHarness harness;
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  harness.dum().post(std::make_unique<ThrowingCommand>());
  // Queued behind the throwing command, so it is reached only if the exception did not end
  // processing.
  harness.dum().post(std::make_unique<CountingCommand>(runs, ranOn));
  EXPECT_TRUE(harness.runUntil([&] { return runs == 1; }));
}

// Keeps the messages it is given, so their addresses can still be compared after delivery.
class RecordingListener : public Postable {
 public:
  void post(std::unique_ptr<Message> message) override { received.push_back(std::move(message)); }
  std::vector<std::unique_ptr<Message>> received;
};

TEST(DialogUsageManagerTest, ConnectionNoticesReachEachListenerOnce) {
  DumHarness harness;
  RecordingListener first;
  RecordingListener second;
  RecordingListener corrupted;
  harness.dum().registerForConnectionTermination(&first);
  harness.dum().registerForConnectionTermination(&second);
  // A repeated registration of the same listener must not add a second delivery; first is expected
  // to hold one message below.
  harness.dum().registerForConnectionTermination(&first);
  harness.dum().registerForConnectionCorrupted(&corrupted);
  harness.dum().registerForConnectionCorrupted(&corrupted);

  harness.dum().post(std::make_unique<ConnectionTerminated>(Tuple("127.0.0.1", 5070, V4, TCP)));
  harness.dum().post(std::make_unique<ConnectionCorrupted>(7));
  // The corruption notice was posted last, so its arrival means the termination notice before it
  // has been handled as well.
  ASSERT_TRUE(harness.runUntil([&] { return !corrupted.received.empty(); }));
  ASSERT_EQ(first.received.size(), 1u);
  ASSERT_EQ(second.received.size(), 1u);
  // A listener owns what it receives, so two listeners must get two separate messages.
  EXPECT_NE(first.received[0].get(), second.received[0].get());
  EXPECT_NE(dynamic_cast<ConnectionTerminated*>(second.received[0].get()), nullptr);
  ASSERT_EQ(corrupted.received.size(), 1u);
  EXPECT_EQ(static_cast<ConnectionCorrupted&>(*corrupted.received[0]).getTransportKey(), 7u);

  // One call undoes both registrations of first. The wait on second then shows that the new notice
  // went out, while first stays at one message.
  harness.dum().unregisterForConnectionTermination(&first);
  harness.dum().post(std::make_unique<ConnectionTerminated>(Tuple("127.0.0.1", 5070, V4, TCP)));
  ASSERT_TRUE(harness.runUntil([&] { return second.received.size() == 2; }));
  EXPECT_EQ(first.received.size(), 1u);
}

// The manager, its dialog sets, usages and handles belong to the thread
// that runs it (here the test's): each operation called from another
// thread aborts in debug builds.
TEST(DialogUsageManagerDeathTest, OperationsOffTheOwningThreadAbort) {
#ifdef NDEBUG
  GTEST_SKIP() << "the run-on checks are compiled out with NDEBUG";
#else
  // In this style the child process starts the test binary afresh instead of going on from a fork,
  // which suits statements that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DumHarness harness;
  DialogUsageManager& dum = harness.dum();
  const ClientPagerMessageHandle handle =
      dum.makePagerMessage(NameAddr("<sip:bob@127.0.0.1:9>"), harness.makeProfile("<sip:a@b>"));
  // The pointer and the id are fetched here, on the owning thread. Fetched inside the cases, they
  // could trip an earlier check than the one the case is about.
  ClientPagerMessage* pager = handle.get();
  const DialogSetId id = pager->getDialogSet().getId();
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"Handle::get", [&] { handle.get(); }},
      {"a usage's operation", [&] { pager->end(); }},
      {"a dialog set's operation", [&] { pager->getDialogSet().end(); }},
      {"the manager's operation", [&] { dum.findDialogSet(id); }},
      {"the handle manager", [&] { dum.getHandleManager().size(); }},
  };
  for (const auto& c : cases) {
    // The call runs in the child process, and the abort ends that process alone. The objects here
    // are untouched, so the next case and the final end() can still use them.
    EXPECT_DEATH(std::thread(c.call).join(), "called off the thread that owns") << c.name;
  }
  pager->end();
#endif
}

// A peer on a raw UDP socket sends requests and reads the answers.
class RequestChecksTest : public ::testing::Test {
 protected:
  // The port is known only once the transport exists, so it is set in the body, after the default
  // of 0 has been applied.
  RequestChecksTest() : mPeer(V4, SOCK_DGRAM) { mPort = mHarness.addTransport(UDP); }

  // Builds a request outside any dialog, as its To has no tag. The branch is also part of the
  // Call-ID: "z9hG4bKc1" gives "checks-z9hG4bKc1", so a new branch means both a new transaction
  // and a new call. From tag and CSeq number stay the same throughout. Lines in extra must end in
  // CRLF themselves, and an empty uri stands for the harness's own address.
  std::string request(const std::string& method, const std::string& extra = "",
                      const std::string& body = "", const std::string& branch = "z9hG4bKa1",
                      const std::string& uri = "") {
    const std::string target = uri.empty() ? "sip:dum@127.0.0.1:" + std::to_string(mPort) : uri;
    return method + " " + target + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(mPeer.port()) + ";branch=" + branch +
           ";rport\r\n" + "Max-Forwards: 70\r\n" + "From: <sip:peer@127.0.0.1>;tag=peer1\r\n" +
           "To: <sip:dum@127.0.0.1>\r\n" + "Call-ID: checks-" + branch + "\r\n" + "CSeq: 1 " +
           method + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  }

  // Sends text and returns the final answer (provisional ones skipped).
  std::unique_ptr<SipMessage> exchange(const std::string& text) {
    mPeer.sendTo(mPort, text);
    return nextAnswer();
  }

  // Reading blocks, and the manager has to run on this thread, so the socket is read on another.
  // The reader makes at most five attempts, and an empty read or a provisional answer uses one up.
  // The result is null when no final answer came.
  std::unique_ptr<SipMessage> nextAnswer() {
    std::unique_ptr<SipMessage> answer;
    // Set by the reader once answer is written; the only state both threads read.
    std::atomic<bool> answered{false};
    std::thread reader([&] {
      for (int i = 0; i < 5 && !answer; ++i) {
        const std::string bytes = mPeer.receive();
        if (bytes.empty()) {
          continue;
        }
        auto msg = SipMessage::make(Data(bytes), true);
        if (msg && msg->isResponse() && msg->header(h_StatusLine).statusCode() >= 200) {
          answer = std::move(msg);
          answered = true;
        }
      }
    });
    // The result is not checked, since a timeout shows as a null answer. The join must follow
    // before the return, because the reader still refers to the local answer.
    mHarness.runUntil([&] { return answered.load(); }, 3000);
    reader.join();
    return answer;
  }

  // 0 is no SIP status, so a missing answer fails the comparison instead of being dereferenced.
  static int code(const std::unique_ptr<SipMessage>& answer) {
    return answer ? answer->header(h_StatusLine).statusCode() : 0;
  }

  DumHarness mHarness;
  LoopbackPeer mPeer;
  int mPort = 0;
};

TEST_F(RequestChecksTest, EachFailingCheckGetsItsAnswer) {
  struct Case {
    const char* name;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"unknown method", request("FOO", "", "", "z9hG4bKc1"), 405},
      {"method without handler", request("PUBLISH", "", "", "z9hG4bKc2"), 405},
      {"unsupported scheme", request("OPTIONS", "", "", "z9hG4bKc3", "http://example.com/"), 416},
      {"unsupported option", request("OPTIONS", "Require: foo, 100rel\r\n", "", "z9hG4bKc4"), 420},
      {"unsupported body",
       request("OPTIONS", "Content-Type: application/x-foo\r\n", "hello", "z9hG4bKc5"), 415},
      {"unknown dialog",
       request("BYE", "", "", "z9hG4bKc6")
           .replace(request("BYE", "", "", "z9hG4bKc6").find("<sip:dum@127.0.0.1>"), 19,
                    "<sip:dum@127.0.0.1>;tag=nosuch"),
       481},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = exchange(c.text);
    // Ends the test on a wrong code, so the header checks below never work on a null answer.
    ASSERT_EQ(code(answer), c.code);
    // PUBLISH is a known method but has no handler here, so Allow must leave it out while still
    // naming OPTIONS.
    if (c.code == 405) {
      ASSERT_TRUE(answer->exists(h_Allows));
      bool hasOptions = false;
      for (const Token& method : answer->header(h_Allows)) {
        hasOptions = hasOptions || method.value() == "OPTIONS";
        EXPECT_NE(method.value(), "PUBLISH");
      }
      EXPECT_TRUE(hasOptions);
    }
    // Both tags of the Require header come back, in their order: foo, then 100rel.
    if (c.code == 420) {
      ASSERT_EQ(answer->header(h_Unsupporteds).size(), 2u);
      EXPECT_EQ(answer->header(h_Unsupporteds).front().value(), "foo");
    }
    if (c.code == 415) {
      ASSERT_TRUE(answer->exists(h_Accepts));
      EXPECT_EQ(answer->header(h_Accepts).front(), Mime("application", "sdp"));
    }
  }
}

TEST_F(RequestChecksTest, OptionsIsAnsweredWithCapabilitiesAndAMergedCopyWith482) {
  mHarness.master()->addSupportedOptionTag("outbound");
  auto answer = exchange(request("OPTIONS", "", "", "z9hG4bKfirst"));
  ASSERT_EQ(code(answer), 200);
  // The request's To had no tag, so this one was added by the answering side.
  EXPECT_TRUE(answer->header(h_To).exists(p_tag));
  ASSERT_TRUE(answer->exists(h_Allows));
  ASSERT_TRUE(answer->exists(h_Accepts));
  ASSERT_TRUE(answer->exists(h_Supporteds));
  EXPECT_EQ(answer->header(h_Supporteds).front().value(), "outbound");

  // Same From tag, Call-ID and CSeq in another transaction: a loop.
  std::string merged = request("OPTIONS", "", "", "z9hG4bKsecond");
  const std::string callId = "Call-ID: checks-z9hG4bKsecond";
  // Only the Call-ID is made equal to the first request's. The Via branch stays "z9hG4bKsecond",
  // without which the copy would look like a retransmission and not a merged request.
  merged.replace(merged.find(callId), callId.size(), "Call-ID: checks-z9hG4bKfirst");
  EXPECT_EQ(code(exchange(merged)), 482);
}

// Refuses with 403, a code that differs from the manager's own 489, so a test can tell that the
// handler was reached.
class RejectingSubscriptions : public ServerSubscriptionHandler {
 public:
  void onNewSubscription(ServerSubscriptionHandle h, const SipMessage& /*sub*/) override {
    h->send(h->reject(403));
  }
  void onTerminated(ServerSubscriptionHandle /*h*/) override {}
};

TEST_F(RequestChecksTest, ASubscriptionToAnEventNobodyServesGets489WithAllowEvents) {
  RejectingSubscriptions presence;
  mHarness.dum().addServerSubscriptionHandler("presence", &presence);
  // Only presence has a handler, so the dialog event is turned down before any handler is asked,
  // and Allow-Events names what is served.
  auto answer =
      exchange(request("SUBSCRIBE", "Event: dialog\r\nContact: <sip:peer@127.0.0.1>\r\n"));
  ASSERT_EQ(code(answer), 489);
  ASSERT_TRUE(answer->exists(h_AllowEvents));
  EXPECT_EQ(answer->header(h_AllowEvents).front().value(), "presence");
  // A branch other than the default used above makes this a new transaction with its own Call-ID.
  EXPECT_EQ(
      code(exchange(request("SUBSCRIBE", "Event: presence\r\nContact: <sip:peer@127.0.0.1>\r\n", "",
                            "z9hG4bKother"))),
      403);
}

TEST(DialogUsageManagerShutdownTest, ShutdownWithoutDialogSetsEndsAtOnce) {
  DumHarness harness;
  // The harness is also the shutdown handler, and canBeDeleted() turns true once the manager has
  // reported to it.
  harness.dum().shutdown(&harness);
  EXPECT_TRUE(harness.runUntil([&] { return harness.canBeDeleted(); }));
}

TEST(DialogUsageManagerShutdownTest, ForceShutdownEndsAtOnce) {
  DumHarness harness;
  // The registration is made but never sent, so the manager holds something open with nothing on
  // the wire.
  harness.dum().makeRegistration(NameAddr("<sip:alice@127.0.0.1:9>"),
                                 harness.makeProfile("<sip:alice@127.0.0.1>"));
  harness.dum().forceShutdown(&harness);
  // Checked without runUntil: the forced shutdown has to report before the call returns.
  EXPECT_TRUE(harness.canBeDeleted());
}

// A shutdown with a registration, a subscription and a publication open ends
// each of them on the wire, and only then lets the manager go.
TEST(DialogUsageManagerShutdownTest, EndsEveryUsageOnTheWireBeforeItMayBeDeleted) {
  test::KamailioOptions options;
  options.presence = true;
  test::Kamailio kamailio(options);
  ASSERT_TRUE(kamailio.ready());
  DumHarness harness;
  harness.addTransport(UDP);
  harness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
  test::RegistrationRecorder registrations;
  test::SubscriptionRecorder subscriptions;
  test::PublicationRecorder publications;
  harness.dum().setClientRegistrationHandler(&registrations);
  harness.dum().addClientSubscriptionHandler("presence", &subscriptions);
  harness.dum().addClientPublicationHandler("presence", &publications);
  harness.master()->addSupportedMimeType(NOTIFY, Mime("application", "pidf+xml"));
  auto alice = harness.makeProfile("<sip:alice@127.0.0.1>");
  // Filed under the server's host:port as realm, to match its challenges; the proxy set next takes
  // requests to its port, which the addresses lack.
  alice->setDigestCredential(Data(kamailio.hostPort()), "alice", test::Kamailio::password());
  alice->setOutboundProxy(Uri(Data("sip:" + kamailio.hostPort())));

  const NameAddr aor(Data("<sip:alice@127.0.0.1>"));
  harness.dum().send(harness.dum().makeRegistration(aor, alice, 60));
  harness.dum().send(harness.dum().makeSubscription(
      NameAddr("<sip:bob@127.0.0.1>"), alice, "presence", 60, Mime("application", "pidf+xml")));
  // The registration and the subscription must be up before the publication is added, so that all
  // three are open at shutdown.
  ASSERT_TRUE(harness.runUntil([&] {
    return registrations.count("success") == 1 && subscriptions.count("new") == 1;
  })) << registrations.names()
      << subscriptions.names();
  const GenericContents pidf(
      "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
      "entity=\"sip:alice@127.0.0.1\"><tuple id=\"t1\"><status><basic>open</basic></status>"
      "</tuple></presence>",
      Mime("application", "pidf+xml"));
  harness.dum().send(harness.dum().makePublication(aor, alice, pidf, "presence", 60));
  // The earlier counts are tested again, so a second registration success or a new subscription
  // would keep this from holding. The 60 second lifetimes are there to outlast the test's steps.
  ASSERT_TRUE(harness.runUntil([&] {
    return registrations.count("success") == 1 && subscriptions.count("new") == 1 &&
           publications.count("success") == 1;
  })) << registrations.names()
      << subscriptions.names() << publications.names();

  harness.dum().shutdown(&harness);
  ASSERT_TRUE(harness.runUntil([&] { return harness.canBeDeleted(); }))
      << registrations.names() << subscriptions.names() << publications.names();
  // Nothing is processed after canBeDeleted() turned true, so these counts show that the three
  // endings had been reported by then, once each.
  EXPECT_EQ(registrations.count("removed"), 1u);
  EXPECT_EQ(subscriptions.count("terminated"), 1u);
  EXPECT_EQ(publications.count("removed"), 1u);
}

}  // namespace
}  // namespace resip
