#include "stack/TransactionState.hxx"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/SteppedStack.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/Helper.hxx"
#include "stack/ShutdownMessage.hxx"
#include "stack/TransactionTerminated.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// The stack against a raw UDP socket that plays the peer and checks the
// retransmissions the timers make. T1 is 20 ms, so Timer B and F (64*T1)
// fire after 1.28 s.
class TransactionStateTest : public ::testing::Test {
 protected:
  TransactionStateTest() : mHarness(UDP, 20), mPeer(V4, SOCK_DGRAM) {}

  NameAddr peerTarget() const {
    return NameAddr("<sip:peer@127.0.0.1:" + Data(mPeer.port()) + ">");
  }
  void sendRequest(MethodTypes method) {
    mHarness.mStack.send(
        Helper::makeRequest(peerTarget(), NameAddr("<sip:stack@127.0.0.1>"), method),
        &mHarness.mTu);
  }
  // The next datagram the peer receives, parsed; null after the receive
  // limit.
  std::unique_ptr<SipMessage> peerReceives() {
    const std::string bytes = mPeer.receive();
    return bytes.empty() ? nullptr : SipMessage::make(Data(bytes), true);
  }
  void peerSends(const SipMessage& msg) {
    mPeer.sendTo(mHarness.mTransport->port(), msg.toData().toString());
  }
  void peerSends(const std::string& text) { mPeer.sendTo(mHarness.mTransport->port(), text); }
  std::string peerRequest(const char* method, const char* branch) const {
    return std::string(method) + " sip:stack@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
           std::to_string(mPeer.port()) + ";branch=" + branch +
           ";rport\r\nMax-Forwards: 70\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\n"
           "To: <sip:stack@127.0.0.1>\r\nCall-ID: call-" +
           branch + "\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
  }
  int statusOf(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

  test::StackHarness mHarness;
  LoopbackPeer mPeer;
};

TEST_F(TransactionStateTest, NonInviteRetransmitsUntilAnsweredAndAbsorbsRepeatedResponses) {
  sendRequest(OPTIONS);
  std::unique_ptr<SipMessage> first = peerReceives();
  std::unique_ptr<SipMessage> again = peerReceives();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getTransactionId(), first->getTransactionId());

  std::unique_ptr<SipMessage> ok = Helper::makeResponse(*first, 200);
  peerSends(*ok);
  peerSends(*ok);
  std::unique_ptr<SipMessage> got = mHarness.mTu.nextSip();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(statusOf(*got), 200);
  EXPECT_EQ(mHarness.mTu.nextSip(300), nullptr);
}

// A request passed by reference is copied before the transport fills its
// Via; one the stack cannot send (its Route does not parse) comes back to
// its transaction user as a 503 instead of vanishing.
TEST_F(TransactionStateTest, RequestsSentByReferenceGoOutOrComeBackAs503) {
  std::unique_ptr<SipMessage> built =
      Helper::makeRequest(peerTarget(), NameAddr("<sip:stack@127.0.0.1>"), OPTIONS);
  mHarness.mStack.send(*built, &mHarness.mTu);
  std::unique_ptr<SipMessage> sent = peerReceives();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->getTransactionId(), built->getTransactionId());
  EXPECT_EQ(sent->header(h_Vias).front().sentHost(), "127.0.0.1");
  peerSends(*Helper::makeResponse(*sent, 200));
  std::unique_ptr<SipMessage> ok = mHarness.mTu.nextSip();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);

  std::unique_ptr<SipMessage> unsendable =
      Helper::makeRequest(peerTarget(), NameAddr("<sip:stack@127.0.0.1>"), INVITE);
  unsendable->setRawHeader(Headers::Route, {"<sip:proxy.example.com;lr"});
  mHarness.mStack.send(*unsendable, &mHarness.mTu);
  std::unique_ptr<SipMessage> failure = mHarness.mTu.nextSip();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(statusOf(*failure), 503);
  EXPECT_EQ(failure->getTransactionId(), unsendable->getTransactionId());
  EXPECT_EQ(failure->method(), INVITE);
}

TEST_F(TransactionStateTest, ServerAnswersRetransmittedRequestWithTheLastResponse) {
  const std::string options = peerRequest("OPTIONS", "z9hG4bKsrv1");
  peerSends(options);
  std::unique_ptr<SipMessage> request = mHarness.mTu.nextSip();
  ASSERT_NE(request, nullptr);
  mHarness.mStack.send(Helper::makeResponse(*request, 200), &mHarness.mTu);
  std::unique_ptr<SipMessage> ok = peerReceives();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);

  peerSends(options);
  std::unique_ptr<SipMessage> repeated = peerReceives();
  ASSERT_NE(repeated, nullptr);
  EXPECT_EQ(statusOf(*repeated), 200);
  EXPECT_EQ(mHarness.mTu.nextSip(200), nullptr);
}

TEST_F(TransactionStateTest, InviteServerSendsTryingAndRetransmitsItsFailureUntilAcked) {
  peerSends(peerRequest("INVITE", "z9hG4bKsrv2"));
  // The TU has not answered within 200 ms: the stack says 100 Trying, with
  // the Via as the transport stamped it.
  std::unique_ptr<SipMessage> trying = peerReceives();
  ASSERT_NE(trying, nullptr);
  EXPECT_EQ(statusOf(*trying), 100);
  EXPECT_EQ(trying->header(h_Vias).front().param(p_rport).port(),
            static_cast<uint32_t>(mPeer.port()));
  std::unique_ptr<SipMessage> invite = mHarness.mTu.nextSip();
  ASSERT_NE(invite, nullptr);

  mHarness.mStack.send(Helper::makeResponse(*invite, 486), &mHarness.mTu);
  std::unique_ptr<SipMessage> busy = peerReceives();
  std::unique_ptr<SipMessage> busyAgain = peerReceives();
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(busyAgain, nullptr);
  EXPECT_EQ(statusOf(*busyAgain), 486);

  peerSends(*Helper::makeFailureAck(*SipMessage::make(Data(peerRequest("INVITE", "z9hG4bKsrv2"))),
                                    *busy));
  // The ACK ends the retransmissions and stays inside the transaction.
  EXPECT_NE(mHarness.mTu.next<TransactionTerminated>(), nullptr);
  EXPECT_EQ(mHarness.mTu.nextSip(100), nullptr);
}

TEST_F(TransactionStateTest, ShutdownRefusesNewRequestsLetsTransactionsEndThenTellsTheTu) {
  sendRequest(OPTIONS);
  std::unique_ptr<SipMessage> pending = peerReceives();
  ASSERT_NE(pending, nullptr);
  mHarness.mStack.shutdown();

  sendRequest(INVITE);  // refused without reaching the wire
  std::unique_ptr<SipMessage> refused = mHarness.mTu.nextSip();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(statusOf(*refused), 503);
  EXPECT_EQ(refused->method(), INVITE);
  peerSends(peerRequest("OPTIONS", "z9hG4bKlate"));
  std::unique_ptr<SipMessage> answer = peerReceives();
  while (answer && answer->isRequest()) {  // retransmissions of the pending OPTIONS
    answer = peerReceives();
  }
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(statusOf(*answer), 503);

  // The transaction under way still completes; only then is the TU told.
  EXPECT_EQ(mHarness.mTu.next<ShutdownMessage>(100), nullptr);
  peerSends(*Helper::makeResponse(*pending, 200));
  std::unique_ptr<SipMessage> ok = mHarness.mTu.nextSip();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);
  EXPECT_NE(mHarness.mTu.next<ShutdownMessage>(), nullptr);
}

TEST_F(TransactionStateTest, ShutdownAnswersRequestsTheTuLeavesUnansweredWith503) {
  peerSends(peerRequest("OPTIONS", "z9hG4bKunanswered"));
  ASSERT_NE(mHarness.mTu.nextSip(), nullptr);
  mHarness.mStack.shutdown();
  // The transaction waits for the TU up to 64*T1 after the shutdown began.
  EXPECT_EQ(mHarness.mTu.next<ShutdownMessage>(200), nullptr);
  EXPECT_NE(mHarness.mTu.next<ShutdownMessage>(), nullptr);
  std::unique_ptr<SipMessage> refusal = peerReceives();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(statusOf(*refusal), 503);
}

// Requests that waited in the socket longer than the bound (the stack
// thread was busy) start no work: new ones are answered 503 with
// Retry-After, their retransmissions absorbed, while a request within a
// dialog still reaches the TU. Once requests wait less, new ones go up again.
TEST_F(TransactionStateTest, NewRequestsThatWaitedTooLongAreAnswered503) {
  mHarness.mStack.setMaxQueueTimeMs(300);
  std::string inDialog = peerRequest("OPTIONS", "z9hG4bKbusy1");
  inDialog.replace(inDialog.find("To: <sip:stack@127.0.0.1>"), 25,
                   "To: <sip:stack@127.0.0.1>;tag=s1");
  mHarness.mTu.stallNextSelection(1500);
  peerSends(inDialog);
  // The INVITE and its retransmission both wait out the stall: each gets
  // the same 503, and neither reaches the TU. (Once the load is gone a
  // retransmission may start a transaction: the refusal is stateless.)
  const std::string invite = peerRequest("INVITE", "z9hG4bKbusy2");
  peerSends(invite);
  peerSends(invite);

  std::unique_ptr<SipMessage> busy = peerReceives();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(statusOf(*busy), 503);
  EXPECT_EQ(busy->method(), INVITE);
  ASSERT_TRUE(busy->exists(h_RetryAfter));
  EXPECT_EQ(busy->header(h_RetryAfter).value(), 1u);
  std::unique_ptr<SipMessage> again = peerReceives();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(statusOf(*again), 503);
  EXPECT_EQ(again->header(h_To).param(p_tag), busy->header(h_To).param(p_tag));
  std::unique_ptr<SipMessage> reached = mHarness.mTu.nextSip();
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached->getTransactionId(), "z9hG4bKbusy1");

  peerSends(*Helper::makeFailureAck(*SipMessage::make(Data(invite)), *busy));
  EXPECT_EQ(mHarness.mTu.nextSip(200), nullptr);

  // Load gone: a new request goes up (a few tries, for a machine so slow
  // that one of them still waits too long).
  std::unique_ptr<SipMessage> accepted;
  for (int i = 0; i < 5 && !accepted; ++i) {
    peerSends(peerRequest("OPTIONS", ("z9hG4bKcalm" + std::to_string(i)).c_str()));
    accepted = mHarness.mTu.nextSip(1000);
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->method(), OPTIONS);
}

// Under overload a retransmission of a request under way still reaches its
// transaction (which answers it), while a new request is turned away.
TEST_F(TransactionStateTest, RetransmissionsOfWorkUnderWayPassWhileNewRequestsAreRefused) {
  mHarness.mStack.setMaxQueueTimeMs(300);
  const std::string underWay = peerRequest("INVITE", "z9hG4bKunderway");
  peerSends(underWay);
  std::unique_ptr<SipMessage> invite = mHarness.mTu.nextSip();
  ASSERT_NE(invite, nullptr);
  mHarness.mTu.stallNextSelection(1500);
  peerSends(peerRequest("OPTIONS", "z9hG4bKstall"));
  peerSends(underWay);
  peerSends(peerRequest("INVITE", "z9hG4bKnew"));

  std::unique_ptr<SipMessage> refusal;
  while (std::unique_ptr<SipMessage> got = peerReceives()) {
    EXPECT_FALSE(got->getTransactionId() == "z9hG4bKunderway" && statusOf(*got) == 503);
    if (got->getTransactionId() == "z9hG4bKnew") {
      refusal = std::move(got);
      break;
    }
  }
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(statusOf(*refusal), 503);
  mHarness.mStack.send(Helper::makeResponse(*invite, 486), &mHarness.mTu);
  std::unique_ptr<SipMessage> answer;
  while (std::unique_ptr<SipMessage> got = peerReceives()) {
    if (got->getTransactionId() == "z9hG4bKunderway" && statusOf(*got) != 100) {
      answer = std::move(got);
      break;
    }
  }
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(statusOf(*answer), 486);
}

// A TU that falls behind (a backlog older than the bound in its queue)
// makes the stack turn new requests away until it catches up.
TEST_F(TransactionStateTest, ATuThatFallsBehindMakesNewRequestsRefused) {
  mHarness.mStack.setMaxQueueTimeMs(200);
  constexpr int kBacklog = 80;
  for (int i = 0; i < kBacklog; ++i) {
    peerSends(peerRequest("MESSAGE", ("z9hG4bKbacklog" + std::to_string(i)).c_str()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mHarness.mTu.queuedCount() < kBacklog && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(mHarness.mTu.queuedCount(), static_cast<size_t>(kBacklog));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  peerSends(peerRequest("MESSAGE", "z9hG4bKbehind"));
  std::unique_ptr<SipMessage> refusal;
  while (std::unique_ptr<SipMessage> got = peerReceives()) {
    if (got->getTransactionId() == "z9hG4bKbehind") {
      refusal = std::move(got);
      break;
    }
  }
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(statusOf(*refusal), 503);

  int taken = 0;
  while (taken < kBacklog && mHarness.mTu.nextSip(1000) != nullptr) {
    ++taken;
  }
  EXPECT_EQ(taken, kBacklog);
  peerSends(peerRequest("MESSAGE", "z9hG4bKcaughtup"));
  std::unique_ptr<SipMessage> reached = mHarness.mTu.nextSip();
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached->getTransactionId(), "z9hG4bKcaughtup");
}

// Over TCP the time a request waited in the kernel counts too, whether the
// stack thread reads the stream or the transport's own thread does (which
// reads on while the stack thread stalls).
class TransactionStateStreamTest : public ::testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Threads, TransactionStateStreamTest,
                         ::testing::ValuesIn(test::kServingThreads), test::servingThreadName);

TEST_P(TransactionStateStreamTest, ARequestThatWaitedInTheKernelIsRefused) {
  test::StackHarness harness(TCP, 20, {}, GetParam());
  harness.mStack.setMaxQueueTimeMs(300);
  LoopbackPeer peer(V4, SOCK_STREAM);
  ASSERT_TRUE(peer.connectTo(harness.mTransport->port()));
  const auto request = [&peer](const char* method, const char* branch) {
    return std::string(method) + " sip:stack@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
           std::to_string(peer.port()) + ";branch=" + branch +
           "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:stack@127.0.0.1>\r\nCall-ID: " +
           branch + "\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
  };
  // The stack thread stalls on a request within a dialog, which still
  // passes.
  harness.mTu.stallNextSelection(1500);
  std::string inDialog = request("OPTIONS", "z9hG4bKfirst");
  inDialog.replace(inDialog.find("To: <sip:stack@127.0.0.1>"), 25,
                   "To: <sip:stack@127.0.0.1>;tag=s1");
  peer.sendAll(inDialog);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  peer.sendAll(request("INVITE", "z9hG4bKwaited"));
  std::string received;
  while (received.find("SIP/2.0 503") == std::string::npos) {
    const std::string more = peer.receive();
    if (more.empty()) {
      break;
    }
    received += more;
  }
  const size_t refusal = received.find("SIP/2.0 503");
  ASSERT_NE(refusal, std::string::npos) << received;
  EXPECT_NE(received.find("z9hG4bKwaited", refusal), std::string::npos);
  std::unique_ptr<SipMessage> first = harness.mTu.nextSip();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getTransactionId(), "z9hG4bKfirst");
}

// RFC 3261 sections 17.1.1.2 and 17.1.2.2 on virtual time, with the default
// T1 (500 ms) and T2 (4 s): a request over UDP that no one answers is sent
// again at intervals doubling from T1, an INVITE's without bound (Timer A)
// and a non-INVITE's up to T2 (Timer E), until Timer B or F ends it with a
// 408 at 64*T1. A provisional answer stops Timer A and leaves Timer E at T2.
struct RetransmitCase {
  const char* name;
  MethodTypes method;
  bool peerSendsTrying;  // to the first copy
  std::vector<uint64_t> sentAtMs;
  bool timesOut;
};

const RetransmitCase kRetransmitCases[] = {
    {"Invite", INVITE, false, {0, 500, 1500, 3500, 7500, 15500, 31500}, true},
    {"InviteAnsweredTrying", INVITE, true, {0}, false},
    {"Options",
     OPTIONS,
     false,
     {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500},
     true},
    {"OptionsAnsweredTrying",
     OPTIONS,
     true,
     {0, 500, 4500, 8500, 12500, 16500, 20500, 24500, 28500},
     true},
};

class RetransmitTest : public ::testing::TestWithParam<RetransmitCase> {
 protected:
  RetransmitTest() : mPeer(V4, SOCK_DGRAM) {
    mStepped.stack().registerTransactionUser(mTu);
    mPort = mStepped.addTransport(UDP);
    mStepped.addWork([this] { return peerReads(); });
  }

  bool peerReads() {
    bool read = false;
    while (mPeer.readable()) {
      const std::string bytes = mPeer.receive();
      mSentAtMs.push_back(mStepped.elapsedMs());
      if (GetParam().peerSendsTrying && mSentAtMs.size() == 1) {
        const std::unique_ptr<SipMessage> request = SipMessage::make(Data(bytes), true);
        mPeer.sendTo(mPort, Helper::makeResponse(*request, 100)->toData().toString());
      }
      read = true;
    }
    return read;
  }
  // The next final response the TU got, null when none.
  std::unique_ptr<SipMessage> takeFinal() {
    while (std::unique_ptr<SipMessage> msg = mTu.take()) {
      if (msg->isResponse() && msg->header(h_StatusLine).statusCode() >= 200) {
        return msg;
      }
    }
    return nullptr;
  }

  test::SteppedStack mStepped;
  test::TestTu mTu;
  LoopbackPeer mPeer;
  int mPort = 0;
  std::vector<uint64_t> mSentAtMs;
};

TEST_P(RetransmitTest, UnansweredRequestGoesOutAtTheTimesTheTimersFix) {
  ASSERT_EQ(TransactionTimer::T1, 500u);
  ASSERT_EQ(TransactionTimer::T2, 4000u);
  const RetransmitCase& c = GetParam();
  mStepped.stack().send(
      Helper::makeRequest(NameAddr("<sip:peer@127.0.0.1:" + Data(mPeer.port()) + ">"),
                          NameAddr("<sip:stack@127.0.0.1>"), c.method),
      &mTu);
  std::unique_ptr<SipMessage> final;
  const bool ended = mStepped.runUntil(
      [&] {
        final = takeFinal();
        return final != nullptr;
      },
      64 * 500 + 4000);
  EXPECT_EQ(mSentAtMs, c.sentAtMs);
  if (!c.timesOut) {
    EXPECT_FALSE(ended);
    return;
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(mStepped.elapsedMs(), 64u * 500);
  EXPECT_EQ(final->header(h_StatusLine).statusCode(), 408);
  EXPECT_EQ(final->method(), c.method);
  EXPECT_NE(mTu.take<TransactionTerminated>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, RetransmitTest, ::testing::ValuesIn(kRetransmitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server transaction its transaction user never answers finally ends on
// its own, on virtual time with the default T1: 128*T1 after the request for
// a non-INVITE; for an INVITE 360*T1 after the request or the TU's last
// provisional answer (Timer C, RFC 3261 section 16.6). A late answer then
// goes out without it.
TEST(TransactionStateBoundTest, ServerTransactionTheTuNeverAnswersEndsAtItsBound) {
  struct Unanswered {
    const char* method;
    int provisional;  // the TU's only answer before the bound; 0: none
    uint64_t provisionalAtMs;
    uint64_t endsAtMs;
  };
  for (const Unanswered& c :
       {Unanswered{"OPTIONS", 0, 0, 64000}, Unanswered{"INVITE", 0, 0, 180000},
        Unanswered{"INVITE", 180, 1000, 181000}}) {
    const std::string method = c.method;
    const std::string branch = "z9hG4bKbound" + method + std::to_string(c.provisional);
    SCOPED_TRACE(branch);
    test::SteppedStack stepped;
    test::TestTu tu;
    stepped.stack().registerTransactionUser(tu);
    const int port = stepped.addTransport(UDP);
    LoopbackPeer peer(V4, SOCK_DGRAM);
    peer.sendTo(port,
                method + " sip:stack@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                    std::to_string(peer.port()) + ";branch=" + branch +
                    ";rport\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:stack@127.0.0.1>\r\n"
                    "Call-ID: " +
                    branch + "\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n");
    std::unique_ptr<SipMessage> request;
    ASSERT_TRUE(stepped.runUntil([&] { return (request = tu.take()) != nullptr; }, 0));
    if (c.provisional != 0) {
      stepped.runFor(c.provisionalAtMs);
      stepped.stack().send(Helper::makeResponse(*request, c.provisional), &tu);
    }
    std::unique_ptr<TransactionTerminated> ended;
    ASSERT_TRUE(stepped.runUntil(
        [&] { return (ended = tu.take<TransactionTerminated>()) != nullptr; }, 2 * c.endsAtMs));
    EXPECT_EQ(stepped.elapsedMs(), c.endsAtMs);
    EXPECT_EQ(ended->getTransactionId(), branch);

    stepped.stack().send(Helper::makeResponse(*request, 500), &tu);
    stepped.runFor(0);
    bool late = false;
    while (peer.readable()) {
      const std::unique_ptr<SipMessage> got = SipMessage::make(Data(peer.receive()), true);
      late = late || (got->isResponse() && got->header(h_StatusLine).statusCode() == 500);
    }
    EXPECT_TRUE(late);
  }
}

// Counts the wakes of a TU's queue; the test thread waits for the next.
class WakeCounter : public AsyncProcessHandler {
 public:
  void handleProcessNotification() override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mWakes;
    mWoken.notify_all();
  }
  // The count once it exceeds seen; seen again when none came within ms.
  int waitBeyond(int seen, int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    mWoken.wait_for(lock, std::chrono::milliseconds(ms), [&] { return mWakes > seen; });
    return mWakes;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mWoken;
  int mWakes = 0;
};

// The stack wakes a TU once per pass for what the pass posted to it: a TU
// that looks at its queue only when woken must still get every request.
TEST(TransactionStateWakeTest, ATuThatReadsOnlyWhenWokenGetsEveryRequest) {
  constexpr int kRequests = 50;
  WakeCounter wakes;
  test::TestTu tu;  // outlives the stack's thread, which may post to it
  tu.getFifo().setInterruptor(&wakes);
  test::StackHarness harness(UDP, 20);
  harness.mStack.unregisterTransactionUser(harness.mTu);
  harness.mStack.registerTransactionUser(tu);
  LoopbackPeer peer(V4, SOCK_DGRAM);
  for (int i = 0; i < kRequests; ++i) {
    const std::string branch = "z9hG4bKwake" + std::to_string(i);
    peer.sendTo(harness.mTransport->port(),
                "OPTIONS sip:stack@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                    std::to_string(peer.port()) + ";branch=" + branch +
                    ";rport\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:stack@127.0.0.1>\r\n"
                    "Call-ID: " +
                    branch + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
  }
  int received = 0;
  int seen = 0;
  while (received < kRequests) {
    const int now = wakes.waitBeyond(seen, 5000);
    ASSERT_GT(now, seen) << "left asleep with " << kRequests - received << " requests to come";
    seen = now;
    while (std::unique_ptr<Message> msg = tu.getFifo().getNext(0)) {
      received += dynamic_cast<SipMessage*>(msg.get()) != nullptr ? 1 : 0;
    }
  }
}

TEST(TransactionStateTcpTest, DroppedTcpPeerGivesTheTuAConnectionTerminated) {
  test::StackHarness harness(TCP, 50);
  LoopbackPeer client(V4, SOCK_STREAM);
  ASSERT_TRUE(client.connectTo(harness.mTransport->port()));
  client.sendAll(
      "OPTIONS sip:stack@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bKt1\r\n"
      "From: <sip:p@h>;tag=1\r\nTo: <sip:s@h>\r\nCall-ID: c1\r\nCSeq: 1 OPTIONS\r\n"
      "Content-Length: 0\r\n\r\n");
  std::unique_ptr<SipMessage> request = harness.mTu.nextSip();
  ASSERT_NE(request, nullptr);
  client.close();
  std::unique_ptr<ConnectionTerminated> terminated = harness.mTu.next<ConnectionTerminated>();
  ASSERT_NE(terminated, nullptr);
  EXPECT_EQ(terminated->getFlow().getFlowKey(), request->getSource().getFlowKey());
}

}  // namespace
}  // namespace resip
