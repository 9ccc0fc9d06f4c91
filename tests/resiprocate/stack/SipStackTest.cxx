/*
 * Drives a SIP stack over real loopback sockets and checks what comes out at both ends: at the
 * transaction user (TU) and at the remote peer. The parameterized suites run whole calls against
 * an external SIPp process, whose exit code confirms that its side of the scenario passed too. In
 * those suites a test takes messages from the TU's queue in the order the call produces them and
 * sends its replies through the stack, so each wait also sequences the next step. The remaining
 * tests use raw sockets, a second stack or a scripted transport to reach timers, parse failures,
 * TLS, socket errors and oversized datagrams.
 */
#include "stack/SipStack.hxx"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestCertificates.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/Helper.hxx"
#include "stack/PlainContents.hxx"
#include "stack/RemoveTransport.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/TransactionUser.hxx"
#include "stack/UdpTransport.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::LoopbackPeer;

// SIPp against a stack with its own thread; short transaction timers.
class SipStackTest : public ::testing::TestWithParam<TransportType> {
 protected:
  // The 50 goes to the harness as its timer setting. The other three members are only shortcuts
  // into the harness, which owns the stack, the TU and the transport.
  SipStackTest()
      : mHarness(GetParam(), 50),
        mStack(mHarness.mStack),
        mTu(mHarness.mTu),
        mTransport(mHarness.mTransport) {}

  TransportType type() const { return GetParam(); }
  Data transportParam() const { return type() == TCP ? ";transport=tcp" : ""; }
  NameAddr ownContact() const {
    return NameAddr("<sip:stack@127.0.0.1:" + Data(mTransport->port()) + transportParam() + ">");
  }

  // The 200 to an INVITE needs withContact, because the caller addresses its ACK and BYE to the
  // Contact it receives. The response is built from the request, so the request must still be
  // alive here.
  void respond(const SipMessage& request, int code, bool withContact = false) {
    std::unique_ptr<SipMessage> response = Helper::makeResponse(request, code);
    if (withContact) {
      response->header(h_Contacts).push_back(ownContact());
    }
    mStack.send(std::move(response), &mTu);
  }

  // Must stay declared before the members below: members are initialized in declaration order, and
  // the constructor reads those three out of the harness.
  test::StackHarness mHarness;
  SipStack& mStack;
  test::TestTu& mTu;
  Transport* mTransport;
};

// SIPp running the scenario (under tests/data/sipp) on a free port, calling
// remote when given.
test_support::PortPeer startSipp(const std::string& scenario, TransportType type,
                                 const std::string& remote = std::string()) {
  // The remote goes last, as SIPp's positional argument. With an empty remote SIPp is given no one
  // to call, which suits the scenarios where it waits for the INVITE.
  std::vector<std::string> extra = {"-s", "stack"};
  if (!remote.empty()) {
    extra.push_back(remote);
  }
  test_support::PortPeer sipp = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + scenario, type == TCP ? "t1" : "u1", extra);
  // A failed start is recorded but does not end the test here; the falsy peer is still returned,
  // and sippResult() turns it into -1.
  EXPECT_TRUE(sipp) << scenario;
  return sipp;
}

// SIPp's exit code (0: every call passed), or -1 when it did not start or end
// within 15 s.
int sippResult(const test_support::PortPeer& sipp) {
  return sipp ? sipp.process->waitForExit(15000) : -1;
}

TEST_P(SipStackTest, AnswersACallFromSippWithTryingRingingOkAndTakesAckAndBye) {
  const auto sipp =
      startSipp("uac_call.xml", type(), "127.0.0.1:" + std::to_string(mTransport->port()));

  std::unique_ptr<SipMessage> invite = mTu.nextSip();
  ASSERT_NE(invite, nullptr);
  ASSERT_EQ(invite->method(), INVITE);
  respond(*invite, 180);
  respond(*invite, 200, true);
  // The ACK for a 2xx is not part of the INVITE transaction, so it is handed to the TU as a
  // request of its own. No response may be sent to it, hence only the BYE is answered below.
  std::unique_ptr<SipMessage> ack = mTu.nextSip();
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ack->method(), ACK);
  std::unique_ptr<SipMessage> bye = mTu.nextSip();
  ASSERT_NE(bye, nullptr);
  ASSERT_EQ(bye->method(), BYE);
  respond(*bye, 200);
  EXPECT_EQ(sippResult(sipp), 0);
}

TEST_P(SipStackTest, CancelFromSippReachesTheTuAndIsAnsweredByTheStack) {
  const auto sipp =
      startSipp("uac_cancel.xml", type(), "127.0.0.1:" + std::to_string(mTransport->port()));

  std::unique_ptr<SipMessage> invite = mTu.nextSip();
  ASSERT_NE(invite, nullptr);
  respond(*invite, 180);
  std::unique_ptr<SipMessage> cancel = mTu.nextSip();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->method(), CANCEL);
  // This answers the INVITE, not the CANCEL. The test sends nothing for the CANCEL itself, so the
  // 200 that belongs to it has to come from the stack.
  respond(*invite, 487);
  EXPECT_EQ(sippResult(sipp), 0);
}

// Turns the roles round: SIPp listens and the stack places the call. startCall() has to come first
// in each test, since it fills in mSipp and mTarget, which inDialog() and the final exit code
// check rely on.
class SippUasTest : public SipStackTest {
 protected:
  // Starts SIPp as UAS and sends it an INVITE; the INVITE as sent comes back.
  std::unique_ptr<SipMessage> startCall(const std::string& scenario) {
    // SIPp has to be running before the target is built, because its port is known only then.
    mSipp = startSipp(scenario, type());
    const int port = mSipp.port;
    mTarget = NameAddr("<sip:service@127.0.0.1:" + Data(port) + transportParam() + ">");
    std::unique_ptr<SipMessage> invite =
        Helper::makeRequest(mTarget, NameAddr("<sip:stack@127.0.0.1>"), ownContact(), INVITE);
    // A sent-by of our own, so that the copy kept for the CANCEL is complete.
    Via& via = invite->header(h_Vias).front();
    via.sentHost() = "127.0.0.1";
    via.sentPort() = mTransport->port();
    via.transport() = toData(type());
    // The copy is taken before the INVITE is moved into the stack. A CANCEL must repeat the
    // INVITE's top Via, branch included, and later requests need its From, Call-ID and CSeq.
    auto copy = std::make_unique<SipMessage>(*invite);
    mStack.send(std::move(invite), &mTu);
    return copy;
  }

  // An in-dialog request of the call: ACK (CSeq of the INVITE) or BYE.
  std::unique_ptr<SipMessage> inDialog(const SipMessage& invite, const SipMessage& ok,
                                       MethodTypes method) {
    std::unique_ptr<SipMessage> request =
        Helper::makeRequest(mTarget, invite.header(h_From), method);
    // A dialog is identified by Call-ID and the two tags, so the generated values are replaced. To
    // comes from the 200 rather than the INVITE, because only the response carries the tag the
    // callee added.
    request->header(h_From) = invite.header(h_From);
    request->header(h_To) = ok.header(h_To);
    request->header(h_CallId) = invite.header(h_CallId);
    // Only the number is changed; the method in the CSeq stays the one makeRequest was given. With
    // an INVITE numbered 1, the ACK is also 1 and the BYE is 2.
    request->header(h_CSeq).sequence() = invite.header(h_CSeq).sequence() + (method == ACK ? 0 : 1);
    return request;
  }

  // The next response, skipping provisional ones.
  std::unique_ptr<SipMessage> finalResponse() {
    // Requests are skipped as well as 1xx responses. The loop ends with a null result as soon as
    // nextSip() has nothing to return, so callers must check for null.
    while (std::unique_ptr<SipMessage> msg = mTu.nextSip()) {
      if (msg->isResponse() && msg->header(h_StatusLine).statusCode() >= 200) {
        return msg;
      }
    }
    return nullptr;
  }

  test_support::PortPeer mSipp;
  NameAddr mTarget;
};

TEST_P(SippUasTest, CallsSippAcksTheOkAndHangsUp) {
  std::unique_ptr<SipMessage> invite = startCall("uas_call.xml");
  std::unique_ptr<SipMessage> ok = finalResponse();
  ASSERT_NE(ok, nullptr);
  ASSERT_EQ(ok->header(h_StatusLine).statusCode(), 200);
  // For a 2xx the TU has to send the ACK itself, as the INVITE transaction does not cover it. It
  // goes out before the BYE, so that the call is confirmed before it is ended.
  mStack.send(inDialog(*invite, *ok, ACK), &mTu);
  mStack.send(inDialog(*invite, *ok, BYE), &mTu);
  std::unique_ptr<SipMessage> byeOk = finalResponse();
  ASSERT_NE(byeOk, nullptr);
  EXPECT_EQ(byeOk->header(h_StatusLine).statusCode(), 200);
  // Tells the BYE's 200 from a repeated 200 for the INVITE, which has the same status code.
  EXPECT_EQ(byeOk->method(), BYE);
  EXPECT_EQ(sippResult(mSipp), 0);
}

TEST_P(SippUasTest, BusyResponseIsAckedByTheTransaction) {
  // The returned INVITE copy is not needed: the test sends no ACK, since for a final response of
  // 300 or above the client transaction generates it.
  startCall("uas_busy.xml");
  std::unique_ptr<SipMessage> busy = finalResponse();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->header(h_StatusLine).statusCode(), 486);
  EXPECT_EQ(sippResult(mSipp), 0);
}

TEST_P(SippUasTest, CancelEndsARingingCallWith487) {
  std::unique_ptr<SipMessage> invite = startCall("uas_cancel.xml");
  // The CANCEL has to wait for a provisional response; RFC 3261 does not allow it to be sent
  // before one has arrived.
  std::unique_ptr<SipMessage> ringing = mTu.nextSip();
  ASSERT_NE(ringing, nullptr);
  ASSERT_EQ(ringing->header(h_StatusLine).statusCode(), 180);
  mStack.send(Helper::makeCancel(*invite), &mTu);
  std::vector<int> finals;
  while (finals.size() < 2) {
    std::unique_ptr<SipMessage> response = finalResponse();
    ASSERT_NE(response, nullptr);
    // Packs status and method into one number: the 200 for the CANCEL becomes 200 * 10 + 1 = 2001,
    // the 487 for the INVITE 487 * 10 + 0 = 4870. The two may arrive in either order, so they are
    // sorted before the comparison.
    finals.push_back(response->header(h_StatusLine).statusCode() * 10 +
                     (response->method() == CANCEL ? 1 : 0));
  }
  std::sort(finals.begin(), finals.end());
  EXPECT_EQ(finals, (std::vector<int>{2001, 4870}));
  EXPECT_EQ(sippResult(mSipp), 0);
}

// Carries a number so that the test can tell which post arrived and in what order.
class Ping : public ApplicationMessage {
 public:
  explicit Ping(int number) : mNumber(number) {}
  int number() const { return mNumber; }
  Message* clone() const override { return new Ping(*this); }
  std::ostream& encode(std::ostream& str) const override { return str << "Ping " << mNumber; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  int mNumber;
};

TEST(SipStackPostTest, PostsReachTheTuAtOnceOrAfterTheirDelayInDueOrder) {
  test::StackHarness harness(UDP, 50);
  std::thread poster([&harness] {
    // The posts are made in the reverse of the expected order: 60 ms, then 20 ms, then at once.
    // Arrival as 0, 1, 2 therefore shows that the due time decides, not the order of posting.
    harness.mStack.postMS(Ping(2), 60, &harness.mTu);
    harness.mStack.postMS(Ping(1), 20, &harness.mTu);
    auto now = std::make_unique<Ping>(0);
    // post() takes no TU argument, unlike postMS(), so the message itself has to name its
    // receiver.
    now->setTransactionUser(&harness.mTu);
    harness.mStack.post(std::move(now));
  });
  poster.join();
  for (int expected : {0, 1, 2}) {
    std::unique_ptr<Ping> ping = harness.mTu.next<Ping>();
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->number(), expected);
  }
}

// The stack reads a response's CSeq on the sender's thread as well: one
// that does not parse is still the stack thread's to drop, not thrown at
// the sender.
TEST(SipStackSendTest, AResponseWhoseCSeqDoesNotParseIsDropped) {
  test::StackHarness harness(UDP, 50);
  LoopbackPeer peer(V4, SOCK_DGRAM);
  const auto response = [&peer](const char* cseq) {
    // The Via carries the peer's own port, because a response is routed by its top Via and not by
    // a destination given to send().
    return SipMessage::make(
        Data("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) +
             ";branch=z9hG4bKcseq\r\nFrom: <sip:a@x>;tag=1\r\n"
             "To: <sip:b@x>;tag=2\r\nCall-ID: cseq\r\nCSeq: " +
             cseq + "\r\nContent-Length: 0\r\n\r\n"));
  };
  EXPECT_NO_THROW(harness.mStack.send(response("x"), &harness.mTu));
  harness.mStack.send(response("2 OPTIONS"), &harness.mTu);
  // The unparsable response was sent first, so finding CSeq 2 in the first datagram shows that
  // nothing went out for it.
  std::unique_ptr<SipMessage> received = SipMessage::make(Data(peer.receive()), true);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->header(h_CSeq).sequence(), 2u);
}

TEST(SipStackDomainTest, TransportsMakeTheirAddressesMyDomains) {
  test::StackHarness harness(UDP, 50);
  const int port = harness.mTransport->port();
  EXPECT_TRUE(harness.mStack.isMyDomain("127.0.0.1", port));
  // Port 0 matches the host on whatever port it is registered, while a nonzero port has to match
  // exactly, as the next line shows.
  EXPECT_TRUE(harness.mStack.isMyDomain("127.0.0.1", 0));
  EXPECT_FALSE(harness.mStack.isMyDomain("127.0.0.1", port + 1));
  // Registered in mixed case and looked up in lower case: host names compare without regard to
  // case. The shortened name further down checks that a mere prefix does not match.
  harness.mStack.addAlias("Example.TEST", 5060);
  EXPECT_TRUE(harness.mStack.isMyDomain("example.test", 5060));
  EXPECT_FALSE(harness.mStack.isMyDomain("example.tes", 0));

  int probed = port;
  SipStack::tryBindPort(UDP, probed, V4, "127.0.0.1", Data::Empty, 0);
  EXPECT_EQ(probed, port);
}

// Two stacks in one process, the server on TLS with a certificate the
// client trusts: a transaction completes over TLS.
TEST(SipStackTlsTest, TransactionCompletesOverTlsBetweenTwoStacks) {
  const test::Credentials server = test::makeSelfSigned("sip.example.test");
  auto serverSecurity = std::make_unique<BaseSecurity>();
  serverSecurity->addDomainCertPEM("sip.example.test", server.certPem);
  serverSecurity->addDomainPrivateKeyPEM("sip.example.test", server.keyPem);
  BaseSecurity clientSecurity;
  // A self-signed certificate is its own issuer, so adding it as a root is enough for the client
  // to verify the server.
  clientSecurity.addRootCertPEM(server.certPem);

  FdPollGrp serverPoll;
  EventThreadInterruptor serverWake(serverPoll);
  // This stack takes ownership of its security object, whereas the client stack below is given a
  // pointer to a local. That local is declared before the client stack and so outlives it.
  SipStack serverStack(std::move(serverSecurity), serverPoll, &serverWake);
  test::TestTu serverTu;
  serverStack.registerTransactionUser(serverTu);
  Transport* tls =
      serverStack.addTransport(TLS, 0, V4, SipStack::StunDisabled, "127.0.0.1", "sip.example.test");
  // Declared last of the server's objects, so it is destroyed before the TU, stack, interruptor
  // and poll group. Keep that order, because the thread works on them.
  EventStackThread serverThread(serverStack, serverWake, serverPoll);
  serverThread.run();

  FdPollGrp clientPoll;
  EventThreadInterruptor clientWake(clientPoll);
  SipStack clientStack(&clientSecurity, clientPoll, &clientWake);
  test::TestTu clientTu;
  clientStack.registerTransactionUser(clientTu);
  // The account's own TLS domain is the server's, as with a provider.
  clientStack.addTransport(TLS, 0, V4, SipStack::StunDisabled, "127.0.0.1", "sip.example.test");
  EventStackThread clientThread(clientStack, clientWake, clientPoll);
  clientThread.run();

  // The route names the server by address; its certificate names the
  // transport's own TLS domain.
  std::unique_ptr<SipMessage> options = Helper::makeRequest(
      NameAddr("<sip:b@sip.example.test>"), NameAddr("<sip:a@client.example.test>"), OPTIONS);
  // The Route decides where the request goes, so sip.example.test needs no DNS entry. The lr
  // parameter marks a loose router, which leaves the Request-URI as it is.
  options->header(h_Routes).push_back(
      NameAddr("<sip:127.0.0.1:" + Data(tls->port()) + ";transport=tls;lr>"));
  clientStack.send(std::move(options), &clientTu);
  std::unique_ptr<SipMessage> request = serverTu.nextSip();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->getSource().getType(), TLS);
  serverStack.send(Helper::makeResponse(*request, 200), &serverTu);
  std::unique_ptr<SipMessage> ok = clientTu.nextSip();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->header(h_StatusLine).statusCode(), 200);
}

// A UDP transport whose socket fails: the first receives after a datagram
// arrives fail with the scripted errors, then the socket works again.
class FailingUdpTransport : public UdpTransport {
 public:
  FailingUdpTransport(Fifo<TransactionMessage>& fifo, std::vector<int> errors)
      : UdpTransport(fifo, 0, V4, "127.0.0.1"), mErrors(std::move(errors)) {}

 protected:
  int receiveBatch(Datagram* datagrams, int count) override {
    // A scripted failure returns without touching the socket, so the datagram stays queued and the
    // socket stays readable. With five errors, calls one to five fail and the sixth reads the
    // datagram.
    if (mNext < mErrors.size()) {
      errno = mErrors[mNext++];
      return -1;
    }
    return UdpTransport::receiveBatch(datagrams, count);
  }

 private:
  std::vector<int> mErrors;
  size_t mNext = 0;
};

TEST(SipStackCorruptedTest, AFailingUdpSocketReachesTheTuOncePerErrorRun) {
  test::StackHarness harness(UDP, 50);
  TransactionController& controller = harness.mStack.getTransactionController();
  auto failing = std::make_unique<FailingUdpTransport>(
      controller.getStateMachineFifo(),
      std::vector<int>{ECONNREFUSED, ECONNREFUSED, ECONNREFUSED, ECONNREFUSED, ECONNREFUSED});
  failing->setKey(57);
  // Read before the transport is moved into the selector, since the pointer is null afterwards.
  const int port = failing->port();
  controller.transportSelector().addTransport(std::move(failing));
  // The transport was added from the test thread; the interrupt wakes the stack thread from its
  // wait so that it goes round its loop again.
  harness.mInterruptor.interrupt();

  LoopbackPeer peer(V4, SOCK_DGRAM);
  peer.sendTo(port, "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKc\r\n" +
                        test::requestLines() + "\r\n");
  std::unique_ptr<ConnectionCorrupted> notice = harness.mTu.next<ConnectionCorrupted>();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->getTransportKey(), 57u);
  // The socket recovered and the datagram still arrives; no second notice.
  EXPECT_NE(harness.mTu.nextSip(), nullptr);
  // Five failed receives in a row count as one run, so the single notice taken above has to be the
  // only one.
  EXPECT_EQ(harness.mTu.next<ConnectionCorrupted>(100), nullptr);
}

// RFC 3261 section 21.5.11: the sender learns that its request cannot be
// answered over UDP, instead of retransmitting into silence.
TEST(SipStackUdpTest, AResponseTooLargeForADatagramIsSentAs513) {
  test::StackHarness harness(UDP, 50);
  LoopbackPeer peer(V4, SOCK_DGRAM);
  // The sent-by host "h" is not a usable address. With rport the response goes back to the address
  // and port the request came from, which is where the peer listens.
  const std::string options =
      "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;rport;branch=z9hG4bKbig\r\n" +
      test::requestLines() + "\r\n";
  peer.sendTo(harness.mTransport->port(), options);
  std::unique_ptr<SipMessage> request = harness.mTu.nextSip();
  ASSERT_NE(request, nullptr);
  std::unique_ptr<SipMessage> response = Helper::makeResponse(*request, 200);
  // An IPv4 UDP datagram holds at most 65535 - 20 - 8 = 65507 bytes of payload, so a body of 70000
  // cannot fit whatever the headers take.
  response->setContents(std::make_unique<PlainContents>(Data(std::string(70000, 'x'))));
  harness.mStack.send(std::move(response), &harness.mTu);

  auto answer = SipMessage::make(Data(peer.receive()), true);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->header(h_StatusLine).statusCode(), 513);
  EXPECT_EQ(answer->header(h_StatusLine).reason(), "Message Too Large");
  // The branch and the CSeq method are what a client matches a response by, so the 513 must keep
  // both from the original. The oversized body must be gone, or the 513 would not fit either.
  EXPECT_EQ(answer->header(h_Vias).front().param(p_branch).value(), "z9hG4bKbig");
  EXPECT_EQ(answer->header(h_CSeq).method(), OPTIONS);
  EXPECT_EQ(answer->getContents(), nullptr);
}

TEST(RemoveTransportTest, PrintsItsKey) {
  EXPECT_EQ(RemoveTransport(52, nullptr).brief(), Data("RemoveTransport: key=52"));
}

// Names each instance after its transport instead of a bare index. GoogleTest requires these names
// to be unique and limited to letters, digits and underscores.
const auto kTransportName = [](const ::testing::TestParamInfo<TransportType>& info) {
  return toData(info.param).toString();
};

INSTANTIATE_TEST_SUITE_P(Transports, SipStackTest, ::testing::Values(UDP, TCP), kTransportName);
// GoogleTest instantiates by suite name, so the derived fixture needs its own line. It runs only
// the tests declared for SippUasTest, not those of its base again.
INSTANTIATE_TEST_SUITE_P(Transports, SippUasTest, ::testing::Values(UDP, TCP), kTransportName);

}  // namespace
}  // namespace resip
