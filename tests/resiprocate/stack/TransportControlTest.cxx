/*
 * Drives a SipStack through adding, removing and closing transports and through source-interface
 * lookups, with the test thread and the stack thread working side by side. The test hands over a
 * completion message bound to a TestTu, the stack works on the request, and the test takes the
 * message off the TU's queue with a time limit, so its arrival is the signal that the state may be
 * checked. Transports are added before start() runs the stack thread. Lookups that need particular
 * routes run in a private network namespace and are skipped when runInPrivateNetwork gives a
 * reason.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/rutil/LogCapture.hxx"
#include "resiprocate/rutil/dns/DnsTestServers.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestCertificates.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "rutil/dns/DnsStub.hxx"
#include "stack/ApplicationMessage.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/Helper.hxx"
#include "stack/SipStack.hxx"
#include "stack/SourceInterfaceCompletion.hxx"
#include "stack/TransportSelector.hxx"
#include "stack/TuSelector.hxx"
#include "stack/Uri.hxx"
#include "support/NetNamespace.h"

namespace resip {
namespace {

using test::LogCapture;
using test::LoopbackPeer;
using test::TestTu;

// A completion as the dialog layer's commands are: a message to a TU.
class Done : public ApplicationMessage {
 public:
  // The TU set here is the address the stack posts the message back to. The id tells completions
  // apart when several requests are pending at once.
  Done(TransactionUser& tu, int id) : mId(id) { setTransactionUser(&tu); }
  int id() const { return mId; }
  // No copy is on offer: the message travels by unique_ptr with one owner, and a caller of clone()
  // gets nullptr.
  Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override { return str << "Done " << mId; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  int mId;
};

// The answer of a source-interface request, counted while it exists.
class SourceReport : public ApplicationMessage, public SourceInterfaceCompletion {
 public:
  // Counts itself in here and out in the destructor, so sLive covers requests still held by the
  // stack as well as answers waiting in a queue.
  SourceReport(TransactionUser& tu, TransportKey key, const char* target)
      : mKey(key), mTarget(Data(target)) {
    setTransactionUser(&tu);
    ++sLive;
  }
  ~SourceReport() override { --sLive; }

  const Uri& sourceTarget() const override { return mTarget; }
  TransportKey sourceTransportKey() const override { return mKey; }
  // Called by the side that answers the request; until then mSource keeps its default value.
  void setSource(const Data& source) override { mSource = source; }
  // The request object is its own answer: whoever holds it as a SourceInterfaceCompletion gets at
  // the message to post through this, without a second object.
  Message& message() override { return *this; }

  const Data& source() const { return mSource; }
  Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override { return str << "SourceReport " << mKey; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

  // Atomic because a report can be destroyed on the stack thread while the test thread reads the
  // count. It is static, so the count spans all Stack objects in the process.
  static inline std::atomic<int> sLive{0};

 private:
  TransportKey mKey;
  Uri mTarget;
  Data mSource;
};

// True once no SourceReport exists any more (about three seconds at most).
bool allReportsGone() {
  // Up to 300 rounds of 10 ms, ending early at zero. Polling is needed because a request dropped
  // without an answer sends no message the test could wait for.
  for (int i = 0; i < 300 && SourceReport::sLive != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return SourceReport::sLive == 0;
}

// A stack whose thread starts when the test says.
class Stack {
 public:
  // The TU is registered before the thread exists, so it is known to the stack when the first
  // completion is posted.
  explicit Stack(const std::vector<GenericIPAddress>& nameServers = {},
                 std::unique_ptr<BaseSecurity> security = nullptr)
      : mWake(mPollGrp), mStack(std::move(security), mPollGrp, &mWake, nameServers) {
    mStack.registerTransactionUser(mTu);
  }
  // The thread object goes first, while the stack, the poll group and the TU it works with still
  // exist.
  ~Stack() { mThread.reset(); }

  Transport* add(TransportType type, TransportKey key, const Data& address = "127.0.0.1",
                 const Data& domain = Data::Empty) {
    // Port 0 lets the kernel choose a free port, so tests do not collide; they read the real one
    // back with port().
    return mStack.addTransport(type, 0, V4, SipStack::StunDisabled, address, domain, Data::Empty,
                               BaseSecurity::SSLv23, transportFlags, Data::Empty, Data::Empty,
                               BaseSecurity::None, false, key);
  }
  void start() {
    mThread = std::make_unique<EventStackThread>(mStack, mWake, mPollGrp);
    mThread->run();
  }
  std::unique_ptr<Done> done(int id) { return std::make_unique<Done>(mTu, id); }
  // The id of the next completion, -1 when none comes within ms.
  int nextDone(int ms = 5000) {
    std::unique_ptr<Done> done = mTu.next<Done>(ms);
    return done ? done->id() : -1;
  }
  void ask(TransportKey key, const char* target) {
    mStack.determineSourceInterface(std::make_unique<SourceReport>(mTu, key, target));
  }
  // The source of the next report, "none" when none comes within ms.
  std::string nextSource(int ms = 5000) {
    std::unique_ptr<SourceReport> report = mTu.next<SourceReport>(ms);
    return report ? report->source().toString() : "none";
  }

  // The order of these members matters: mWake is built on mPollGrp, mStack takes both, and mThread
  // comes last because it uses all three.
  FdPollGrp mPollGrp;
  EventThreadInterruptor mWake;
  SipStack mStack;
  TestTu mTu;
  std::unique_ptr<EventStackThread> mThread;
  unsigned transportFlags = 0;  // of the transports added from now on
};

// Tries to bind a datagram socket of its own to the port, which fails while a transport still
// holds it. The probe is a temporary, so the port is released again on return. It says nothing
// about TCP, whose ports are separate.
bool portIsFree(int port) {
  return LoopbackPeer(V4, SOCK_DGRAM, port).bound();
}

// Each case runs with transports that the stack thread serves and with
// transports that run their own thread.
class TransportControlTest : public ::testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Threads, TransportControlTest, ::testing::ValuesIn(test::kServingThreads),
                         test::servingThreadName);

// Covers a removal queued before the thread runs, one of a live transport, a repeated one and one
// of an unknown key. Each must give exactly its own completion, in the order asked.
TEST_P(TransportControlTest, EveryRemovalCompletesOnceItsTransportIsGone) {
  Stack stack;
  stack.transportFlags = GetParam();
  // Asked before the stack thread runs.
  const int early = stack.add(UDP, 52)->port();
  stack.mStack.removeTransport(52, stack.done(1));
  // The port numbers are copied out now, because a removed transport can no longer be asked for
  // its port when the checks run.
  const int removed = stack.add(UDP, 53)->port();
  const int kept = stack.add(UDP, 54)->port();
  stack.start();
  EXPECT_EQ(stack.nextDone(), 1);
  EXPECT_TRUE(portIsFree(early));

  LogCapture log(Log::Warning);
  // Key 53 is removed twice and key 99 was never added, yet all three calls must complete; a
  // caller waiting on a completion would otherwise hang.
  stack.mStack.removeTransport(53, stack.done(2));
  stack.mStack.removeTransport(53, stack.done(3));
  stack.mStack.removeTransport(99, stack.done(4));
  EXPECT_EQ(stack.nextDone(), 2);
  // Deleted before its completion went out, so its port is free.
  EXPECT_TRUE(portIsFree(removed));
  EXPECT_EQ(stack.nextDone(), 3);
  EXPECT_EQ(stack.nextDone(), 4);
  EXPECT_TRUE(
      log.contains("removeTransport: could not find transport specified by transportKey=99"));
  // The removed transport's address and port must no longer count as the stack's own. The kept one
  // is checked too, so that a stack which forgot everything would not pass.
  EXPECT_FALSE(stack.mStack.isMyDomain("127.0.0.1", removed));
  EXPECT_TRUE(stack.mStack.isMyDomain("127.0.0.1", kept));
  EXPECT_FALSE(portIsFree(kept));
}

TEST_P(TransportControlTest, ClosingATransportsConnectionsCompletesAndEndsThePeersConnection) {
  Stack stack;
  stack.transportFlags = GetParam();
  Transport* tcp = stack.add(TCP, 54);
  stack.add(UDP, 55);
  stack.start();

  // A real TCP client, so that the test can see from outside whether the connection ends.
  LoopbackPeer peer(V4, SOCK_STREAM);
  ASSERT_TRUE(peer.connectTo(tcp->port()));
  peer.sendAll(
      "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5999;branch=z9hG4bKc1\r\n"
      "To: <sip:a@127.0.0.1>\r\nFrom: <sip:b@127.0.0.1>;tag=1\r\nCall-ID: c1\r\n"
      "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
  // Receiving the request proves that the stack has accepted the connection. Without this wait the
  // close below could run before there was a connection to end.
  ASSERT_NE(stack.mTu.nextSip(), nullptr);
  // The key gets routing sockets, which the ended connection drops.
  stack.ask(54, "sip:127.0.0.1");
  EXPECT_EQ(stack.nextSource(), "127.0.0.1");

  LogCapture log(Log::Debug);
  // Key 55 is a UDP transport without TCP connections and key 77 does not exist; both must still
  // complete, and before key 54, which was asked last.
  stack.mStack.closeTcpConnTransport(55, stack.done(5));
  stack.mStack.closeTcpConnTransport(77, stack.done(7));
  stack.mStack.closeTcpConnTransport(54, stack.done(6));
  for (int expected : {5, 7, 6}) {
    EXPECT_EQ(stack.nextDone(), expected);
  }
  // The TU also gets a notice for the ended connection, and its flow carries the key of the
  // transport the connection belonged to.
  std::unique_ptr<ConnectionTerminated> ended = stack.mTu.next<ConnectionTerminated>();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->getFlow().getTransportKey(), 54u);
  EXPECT_TRUE(log.contains("Delete routing socket key:54"));

  // A connection that the other end has closed turns readable, so poll returns 1 well within the
  // two seconds.
  pollfd item{peer.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&item, 1, 2000), 1);
  char byte = 0;
  // recv gives 0 after an orderly close and -1 after a reset; both count as ended. Only a byte of
  // data, a result of 1, would fail.
  EXPECT_LE(::recv(peer.fd(), &byte, 1, 0), 0);
}

TEST_P(TransportControlTest, RequestsAreAnsweredOverTheTransportTheyCameOn) {
  Stack stack;
  stack.transportFlags = GetParam();
  const int udp = stack.add(UDP, 56)->port();
  const int tcp = stack.add(TCP, 57)->port();
  stack.start();

  LoopbackPeer datagrams(V4, SOCK_DGRAM);
  LoopbackPeer stream(V4, SOCK_STREAM);
  ASSERT_TRUE(stream.connectTo(tcp));
  const std::string options = "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\n";
  // Over UDP the response goes to the address and port in the Via, so the Via must name the port
  // this peer is really bound to.
  datagrams.sendTo(udp, options + "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(datagrams.port()) +
                            ";branch=z9hG4bKu1\r\n" + test::requestLines() +
                            "Content-Length: 0\r\n\r\n");
  // The Via port 5999 is not taken from the stream peer: a response over TCP goes back on the
  // connection the request came on, which is what this checks.
  stream.sendAll(options + "Via: SIP/2.0/TCP 127.0.0.1:5999;branch=z9hG4bKt1\r\n" +
                 test::requestLines() + "Content-Length: 0\r\n\r\n");
  // The two requests can arrive in either order. Each response is built from the request just
  // taken, so the loop need not know which transport it came from.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<SipMessage> request = stack.mTu.nextSip();
    ASSERT_NE(request, nullptr);
    stack.mStack.send(Helper::makeResponse(*request, 200), &stack.mTu);
  }
  for (const LoopbackPeer* peer : {&datagrams, &stream}) {
    const std::string answer = peer->receive();
    // rfind with position 0 matches only at the start, so this is a prefix test on the status
    // line.
    EXPECT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0U) << answer;
  }
}

// host.test has 127.0.0.1, two.test an unroutable address and then 192.0.2.7;
// gone.test does not exist.
test::Bytes answer(const test::Bytes& query) {
  const std::string name = test::questionName(query);
  // The question follows the 12-byte DNS header as labels, each led by its length, up to a zero
  // byte. For host.test the index goes from 12 to 17 to 22, where the zero is, and the type is in
  // bytes 23 and 24.
  size_t end = 12;
  while (end < query.size() && query[end] != 0) {
    end += query[end] + 1U;
  }
  // Type 1, high byte first, is an A query. The length check keeps a query cut short from being
  // read past its end. Other types, such as AAAA, get a reply without records for the two known
  // names.
  const bool wantsA = end + 2 < query.size() && query[end + 1] == 0 && query[end + 2] == 1;
  test::DnsReplyBuilder reply(query);
  if (name == "gone.test") {
    // Response code 3 is NXDOMAIN: the name does not exist, as opposed to having no record of the
    // type.
    reply.rcode(3);
  } else if (wantsA && name == "host.test") {
    reply.a(name, "127.0.0.1", 60);
  } else if (wantsA && name == "two.test") {
    // The order of the records matters: the unroutable address comes first, so a lookup has to
    // fail on it and move on to reach the second.
    reply.a(name, "203.0.113.7", 60).a(name, "192.0.2.7", 60);
  }
  return reply.bytes();
}

std::vector<GenericIPAddress> nameServer(const test::FakeDnsServer& dns) {
  return {Tuple("127.0.0.1", dns.port(), V4).toGenericIPAddress()};
}

// A numeric target needs no DNS, host.test goes through the fake server, and gone.test cannot be
// resolved.
TEST(DetermineSourceInterfaceTest, ReportsTheSourceOfANumericOrResolvedTargetAndNothingForNoName) {
  test::FakeDnsServer dns(answer);
  Stack stack(nameServer(dns));
  stack.add(UDP, 51);
  stack.start();

  stack.ask(51, "sip:alice@127.0.0.1:5099");
  EXPECT_EQ(stack.nextSource(), "127.0.0.1");
  stack.ask(51, "sip:host.test:5060");
  EXPECT_EQ(stack.nextSource(), "127.0.0.1");

  stack.ask(51, "sip:gone.test:5060");
  // The request ends and takes its completion along, without a report.
  EXPECT_TRUE(allReportsGone());
  // A short wait is enough, since no report exists any more that could still arrive.
  EXPECT_EQ(stack.nextSource(50), "none");
}

// Two IPv4 networks on the two ends of a veth pair and an IPv6 network on
// one; no default route, so nothing else is reachable.
bool makeTwoNetworks() {
  // Stops at the first command that fails, so the caller's assertion ends the case early. The
  // nodad option skips duplicate address detection, which would leave the IPv6 address unusable
  // for a while.
  for (const char* command :
       {"link add vt0 type veth peer name vt1", "link set vt0 up", "link set vt1 up",
        "addr add 192.0.2.1/24 dev vt0", "addr add 198.51.100.1/24 dev vt1",
        "-6 addr add 2001:db8::1/64 dev vt0 nodad"}) {
    if (!test_support::ip(command)) {
      return false;
    }
  }
  return test_support::waitUntilRunning({"vt0", "vt1"});
}

TEST(TransportSelectorNetnsTest, EachKeyHasItsOwnRoutingSocketsAndAGoneRouteFindsNoSource) {
  const std::string whyNot = test_support::runInPrivateNetwork([] {
    ASSERT_TRUE(makeTwoNetworks());
    FdPollGrp pollGrp;
    DnsStub stub(DnsStub::NameserverList(), DnsStub::Config(), nullptr, pollGrp);
    DnsInterface dns(stub);
    TimeLimitFifo<Message> fallBack(0, 0);
    TuSelector tuSelector(fallBack);
    TransportSelector selector(tuSelector, dns);
    std::unique_ptr<SipMessage> request = SipMessage::make(
        "REGISTER sip:x SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bKs\r\n\r\n");

    LogCapture log(Log::Debug);
    struct Case {
      TransportKey key;
      const char* target;
      const char* source;
    };
    // The keys alternate between both networks, so a socket used before is asked about a new
    // target and must give that target's source, not the previous one. Four IPv4 lookups over two
    // keys may create only two sockets, as the counts below check.
    for (const Case& lookup :
         {Case{51, "192.0.2.7", "192.0.2.1"}, Case{52, "198.51.100.7", "198.51.100.1"},
          Case{51, "198.51.100.7", "198.51.100.1"}, Case{52, "192.0.2.7", "192.0.2.1"},
          Case{51, "2001:db8::7", "2001:db8::1"}}) {
      const Tuple source =
          selector.determineSourceInterface(*request, Tuple(lookup.target, 5060, UDP), lookup.key);
      EXPECT_EQ(source.presentationFormat(), Data(lookup.source)) << lookup.target;
      // The address comes from the route, but the port comes from the Via of the request, not from
      // the destination's 5060.
      EXPECT_EQ(source.getPort(), 5070);
    }
    EXPECT_EQ(log.count("Created routing socket4 key:51"), 1U);
    EXPECT_EQ(log.count("Created routing socket4 key:52"), 1U);
    EXPECT_EQ(log.count("Created routing socket6 key:51"), 1U);

    ASSERT_TRUE(test_support::ip("addr del 192.0.2.1/24 dev vt0"));
    EXPECT_THROW(
        selector.determineSourceInterfaceWithRetry(*request, Tuple("192.0.2.7", 5060, UDP), 51),
        Transport::Exception);
    // Both sockets of the key went before the retry.
    EXPECT_EQ(log.count("Delete routing socket key:51"), 2U);
    // One failure from the first try and one from the retry, after which the exception reaches the
    // caller.
    EXPECT_EQ(log.count("Failed to determine src interface"), 2U);
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

TEST(DetermineSourceInterfaceNetnsTest,
     SkipsAnUnroutableTargetAndReportsNothingOnceTheRouteIsGone) {
  const std::string whyNot = test_support::runInPrivateNetwork([] {
    ASSERT_TRUE(makeTwoNetworks());
    test::FakeDnsServer dns(answer);
    // The TLS transport below serves this domain, so its certificate and key are put into the
    // security object before the stack takes that over.
    const test::Credentials tls = test::makeSelfSigned("sip.example.test");
    auto security = std::make_unique<BaseSecurity>();
    security->addDomainCertPEM("sip.example.test", tls.certPem);
    security->addDomainPrivateKeyPEM("sip.example.test", tls.keyPem);
    Stack stack(nameServer(dns), std::move(security));
    stack.add(UDP, 51, Data::Empty);
    stack.add(TLS, 52, Data::Empty, "sip.example.test");
    stack.start();

    stack.ask(51, "sip:alice@198.51.100.7");
    EXPECT_EQ(stack.nextSource(), "198.51.100.1");
    // Capturing starts after the first lookup, so the counts below belong to two.test alone.
    LogCapture log(Log::Info);
    stack.ask(51, "sip:two.test:5060");
    EXPECT_EQ(stack.nextSource(), "192.0.2.1");
    // Two from the selector (first try and retry), one from the request.
    EXPECT_EQ(log.count("Failed to determine src interface"), 3U);
    EXPECT_TRUE(log.contains("determine src for target: "));

    // This lookup succeeds first, which shows that the later silence comes from the lost address
    // and not from the TLS target itself.
    stack.ask(52, "sip:192.0.2.7;transport=tls");
    EXPECT_EQ(stack.nextSource(), "192.0.2.1");
    ASSERT_TRUE(test_support::ip("addr del 192.0.2.1/24 dev vt0"));
    // The address that TLS account had is gone: nothing is reported.
    stack.ask(52, "sip:192.0.2.7;transport=tls");
    EXPECT_TRUE(allReportsGone());
    EXPECT_EQ(stack.nextSource(50), "none");
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

}  // namespace
}  // namespace resip
