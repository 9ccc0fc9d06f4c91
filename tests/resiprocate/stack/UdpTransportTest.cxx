/*
 * Exercises a UDP transport over real loopback sockets, in IPv4 and IPv6, and then its error
 * counting with scripted receives. A peer socket sends raw text, the poll group makes the
 * transport read it, and what parses as SIP comes out on the state machine's fifo, where the tests
 * pick it up. In the other direction send() takes a datagram, process() writes it out, and the
 * peer reads it back. Received messages arrive only while something polls, so tests wait on a
 * condition instead of reading the fifo straight away. The last fixture overrides the receive call
 * itself and needs no peer.
 */
#include "stack/UdpTransport.hxx"

#include <gtest/gtest.h>

#include <errno.h>

#include <sstream>
#include <string>
#include <vector>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "rutil/Socket.hxx"
#include "rutil/TimeLimitFifo.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/OverloadGate.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionState.hxx"
#include "stack/TuSelector.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// The parameter selects the IP version for both ends. The fifo and the poll group are fixture
// members so that they outlive the transports, which are locals of the test bodies and hold on to
// both.
class UdpTransportTest : public ::testing::TestWithParam<IpVersion> {
 protected:
  Fifo<TransactionMessage> mStateMachineFifo;
  FdPollGrp mPollGrp;
};

TEST_P(UdpTransportTest, ReceivesDatagramsWithTheirSourceAndSkipsKeepAlives) {
  UdpTransport transport(mStateMachineFifo, 0, GetParam(), test::loopbackText(GetParam()));
  // The key is chosen here, not learned from the network; it must come back as the transport key
  // of every source address, checked below.
  transport.setKey(51);
  transport.setPollGrp(&mPollGrp);
  ASSERT_NE(transport.port(), 0);
  LoopbackPeer peer(GetParam(), SOCK_DGRAM);

  // The keep-alive goes first, so it has been read by the time the request appears; a single entry
  // in the fifo then shows that it raised no message.
  peer.sendTo(transport.port(), "\r\n\r\n");
  peer.sendTo(transport.port(),
              "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKu\r\n" +
                  test::requestLines() + "\r\n");
  std::vector<test::ReceivedSip> received;
  ASSERT_TRUE(test::pollUntil(mPollGrp, transport, [&] {
    test::drainSip(mStateMachineFifo, received);
    return !received.empty();
  }));

  ASSERT_EQ(received.size(), 1u);
  const test::ReceivedSip& got = received.front();
  EXPECT_EQ(got.transactionId, Data("z9hG4bKu"));
  EXPECT_EQ(got.source, peer.address(UDP));
  EXPECT_EQ(got.source.getTransportKey(), 51u);
  EXPECT_EQ(got.source.getFlowKey(), 0);
}

TEST_P(UdpTransportTest, RequestsGoUpWithReceivedAndRportStampedAndGarbageIsDropped) {
  UdpTransport transport(mStateMachineFifo, 0, GetParam(), test::loopbackText(GetParam()));
  transport.setPollGrp(&mPollGrp);
  LoopbackPeer peer(GetParam(), SOCK_DGRAM);

  // Two datagrams that must vanish: one is no SIP at all, the other has a valid request line but
  // no Via. They precede the good request so that anything they raised would be first in the fifo.
  peer.sendTo(transport.port(), "this is not SIP");
  peer.sendTo(transport.port(), "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 0\r\n\r\n");
  peer.sendTo(transport.port(),
              "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP phone.example.test;rport;branch=z9hG4bK7"
              "\r\n" +
                  test::requestLines() + "Content-Length: 0\r\n\r\n");
  ASSERT_TRUE(
      test::pollUntil(mPollGrp, transport, [&] { return mStateMachineFifo.messageAvailable(); }));

  std::unique_ptr<TransactionMessage> msg = mStateMachineFifo.getNext(0);
  auto* sip = dynamic_cast<SipMessage*>(msg.get());
  ASSERT_NE(sip, nullptr);
  Via& via = sip->header(h_Vias).front();
  // The Via names phone.example.test while the datagram came from loopback, so the real address is
  // added as received. The request carried rport without a value, and the transport fills in the
  // peer's source port.
  EXPECT_EQ(via.param(p_received), Data(test::loopbackText(GetParam())));
  EXPECT_EQ(via.param(p_rport).port(), static_cast<uint32_t>(peer.port()));
  // With the one good request taken out, an empty fifo shows that neither bad datagram went up.
  EXPECT_FALSE(mStateMachineFifo.messageAvailable());
}

TEST_P(UdpTransportTest, SendsQueuedDatagramsToTheirDestination) {
  UdpTransport transport(mStateMachineFifo, 0, GetParam(), test::loopbackText(GetParam()));
  transport.setPollGrp(&mPollGrp);
  LoopbackPeer peer(GetParam(), SOCK_DGRAM);

  transport.send(std::make_unique<SendData>(peer.address(UDP), "first", "tid1"));
  transport.send(std::make_unique<SendData>(peer.address(UDP), "second", "tid2"));
  // A single call has to write both queued datagrams, since nothing else drives the transport
  // before the peer reads.
  transport.process();

  EXPECT_EQ(peer.receive(), "first");
  EXPECT_EQ(peer.receive(), "second");
  EXPECT_FALSE(transport.hasDataToSend());
  // Datagrams that went out raise no message, although both carried a transaction id.
  EXPECT_FALSE(mStateMachineFifo.messageAvailable());
}

// More datagrams than one system call takes, either way: each keeps its
// place, and each received one its own sender.
TEST_P(UdpTransportTest, BurstsBeyondOneBatchKeepOrderAndSenders) {
  constexpr int kBurst = 40;
  UdpTransport transport(mStateMachineFifo, 0, GetParam(), test::loopbackText(GetParam()));
  transport.setPollGrp(&mPollGrp);
  LoopbackPeer peers[2] = {LoopbackPeer(GetParam(), SOCK_DGRAM),
                           LoopbackPeer(GetParam(), SOCK_DGRAM)};
  // Senders alternate, even numbers from peer 0 and odd ones from peer 1, so an address paired
  // with a neighbour's datagram shows up at once. The number in the branch gives the expected
  // position.
  for (int i = 0; i < kBurst; ++i) {
    peers[i % 2].sendTo(transport.port(),
                        "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK" +
                            std::to_string(i) + "\r\n" + test::requestLines() + "\r\n");
  }
  std::vector<test::ReceivedSip> received;
  ASSERT_TRUE(test::pollUntil(mPollGrp, transport, [&] {
    test::drainSip(mStateMachineFifo, received);
    return received.size() == kBurst;
  }));
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(received[i].transactionId, Data("z9hG4bK" + std::to_string(i)));
    EXPECT_EQ(received[i].source, peers[i % 2].address(UDP)) << i;
  }

  // Now the other way: all forty are queued before the one process() call, which has to go on past
  // its first batch.
  for (int i = 0; i < kBurst; ++i) {
    transport.send(std::make_unique<SendData>(peers[0].address(UDP), Data(i), ""));
  }
  transport.process();
  for (int i = 0; i < kBurst; ++i) {
    ASSERT_EQ(peers[0].receive(), std::to_string(i));
  }
  EXPECT_FALSE(transport.hasDataToSend());
}

// The share of its receive buffer (0 to 1) that datagrams waiting on the
// transport's socket take, as the kernel counts it against its limit.
double receiveBufferFill(const UdpTransport& transport) {
  // Yields 0 when the figures cannot be read or the capacity is 0, which also keeps the division
  // defined.
  ReceiveBufferUse use;
  return getReceiveBufferUse(transport.getSocketDescriptor(), use) && use.capacity != 0
             ? double(use.bytes) / double(use.capacity)
             : 0;
}

// The stack thread fell behind until its socket came close to dropping
// what arrives, long before any request waited as long as the bound: new
// requests read while the socket stays nearly full are answered 503, the
// rest go up as usual, and once there is room again new ones go up too.
TEST_P(UdpTransportTest, NewRequestsAreRefusedWhileTheSocketIsNearlyFull) {
  UdpTransport transport(mStateMachineFifo, 0, GetParam(), test::loopbackText(GetParam()));
  transport.setPollGrp(&mPollGrp);
  // A small buffer comes close to full after a modest number of requests.
  transport.setRcvBufLen(64 * 1024);
  OverloadGate::ServerTransactions servers;
  TimeLimitFifo<Message> tuFifo(0, 0);
  TuSelector tus(tuFifo);
  OverloadGate gate(servers, tus);
  // With a bound of a whole minute, waiting time cannot be what causes a refusal here; only the
  // fill of the socket can.
  gate.setMaxQueueTimeMs(60000);
  transport.setOverloadGate(&gate);
  LoopbackPeer peer(GetParam(), SOCK_DGRAM);
  const auto invite = [](int n) {
    // Each number gives a branch of its own, so every INVITE counts as a new request and not as a
    // repeat of an earlier one.
    return "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP host.test;rport;branch=z9hG4bKfill" +
           std::to_string(n) + "\r\n" + test::requestLines("INVITE") + "\r\n";
  };

  // Filled short of what the kernel would drop.
  size_t sent = 0;
  // Nothing polls the transport during this loop, so the datagrams pile up in the socket.
  // Afterwards sent is the total, and the last request carries the number sent - 1.
  while (receiveBufferFill(transport) < 0.9) {
    peer.sendTo(transport.port(), invite(static_cast<int>(sent++)));
  }
  std::vector<test::ReceivedSip> received;
  size_t refused = 0;
  // Every request ends in one of two places, on the fifo or as a 503 back at the peer. The waits
  // below therefore finish when the two counts add up to sent, which also shows that the kernel
  // dropped none.
  const auto countAnswers = [&] {
    test::drainSip(mStateMachineFifo, received);
    while (peer.readable()) {
      const std::string answer = peer.receive();
      // rfind with position 0 matches only at the start, so this is a prefix test.
      EXPECT_EQ(answer.rfind("SIP/2.0 503 ", 0), 0u) << answer;
      EXPECT_NE(answer.find("\r\nRetry-After: "), std::string::npos) << answer;
      ++refused;
    }
  };
  ASSERT_TRUE(test::pollUntil(mPollGrp, transport,
                              [&] {
                                countAnswers();
                                return received.size() + refused == sent;
                              }))
      << sent << " sent, " << received.size() << " received, " << refused << " refused";
  // Both outcomes must occur: refusals while the socket is nearly full, acceptance once reading
  // has made room.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(received.size(), 0u);

  // The socket has been emptied by now, so this request must be accepted. Were it refused, the sum
  // would still add up, but the last received id would be an older number.
  peer.sendTo(transport.port(), invite(static_cast<int>(sent++)));
  ASSERT_TRUE(test::pollUntil(mPollGrp, transport, [&] {
    countAnswers();
    return received.size() + refused == sent;
  }));
  EXPECT_EQ(received.back().transactionId, Data("z9hG4bKfill" + std::to_string(sent - 1)));
}

TEST_P(UdpTransportTest, PortInUseMovesTheTransportToTheNextFreePort) {
  // The peer holds the port that the transport then asks for. The transport must settle on a
  // higher one and still be able to send from it.
  LoopbackPeer squatter(GetParam(), SOCK_DGRAM);
  UdpTransport transport(mStateMachineFifo, squatter.port(), GetParam(),
                         test::loopbackText(GetParam()));
  EXPECT_GT(transport.port(), squatter.port());
  LoopbackPeer peer(GetParam(), SOCK_DGRAM);
  transport.send(std::make_unique<SendData>(peer.address(UDP), "x", ""));
  transport.process();
  EXPECT_EQ(peer.receive(), "x");
}

INSTANTIATE_TEST_SUITE_P(Versions, UdpTransportTest, ::testing::Values(V4, V6),
                         [](const ::testing::TestParamInfo<IpVersion>& info) {
                           return info.param == V6 ? "V6" : "V4";
                         });

// Receive faults a real peer cannot cause: each entry is the errno of one
// receive, or 0 for a datagram.
class ScriptedUdpTransport : public UdpTransport {
 public:
  ScriptedUdpTransport(Fifo<TransactionMessage>& fifo, std::vector<int> script)
      : UdpTransport(fifo, 0, V4, "127.0.0.1"), mScript(std::move(script)) {}

  void runScript() {
    // One read event may use up more than one entry, so the loop goes by the position in the
    // script and not by a count of events.
    while (mNext < mScript.size()) {
      processPollEvent(FPEM_Read);
    }
  }

 protected:
  // One entry a receive; a datagram comes alone, as from a socket then
  // found empty.
  int receiveBatch(Datagram* datagrams, int) override {
    // at() throws when the transport receives more often than the script provides for, so a
    // surplus read cannot pass unnoticed.
    const int e = mScript.at(mNext++);
    if (e == 0) {
      // A lone x is not SIP and is dropped, so a successful receive adds nothing to the fifo and
      // only notices are counted there.
      datagrams[0].buffer[0] = 'x';
      datagrams[0].length = 1;
      return 1;
    }
    // Follows the convention of the socket calls: -1 as the result, with the reason in errno.
    errno = e;
    return -1;
  }

 private:
  std::vector<int> mScript;
  size_t mNext = 0;
};

struct ErrorRun {
  const char* name;
  std::vector<int> script;
  // How many ConnectionCorrupted messages the whole script must leave in the fifo.
  size_t notices;
};

class UdpErrorCountingTest : public ::testing::TestWithParam<ErrorRun> {};

TEST_P(UdpErrorCountingTest, RaisesConnectionCorruptedOncePerRunOfIdenticalErrors) {
  Fifo<TransactionMessage> fifo;
  ScriptedUdpTransport transport(fifo, GetParam().script);
  transport.setKey(5);
  transport.runScript();

  // Counted before the loop, because getNext takes the messages out. The loop ends at the null
  // pointer that an empty fifo gives.
  ASSERT_EQ(fifo.size(), GetParam().notices);
  while (std::unique_ptr<TransactionMessage> msg = fifo.getNext(0)) {
    auto* corrupted = dynamic_cast<ConnectionCorrupted*>(msg.get());
    ASSERT_NE(corrupted, nullptr);
    std::ostringstream text;
    corrupted->encode(text);
    EXPECT_EQ(text.str(), "ConnectionCorrupted key:5");
  }
}

constexpr int E = ECONNREFUSED;
constexpr int F = ENETUNREACH;

// The fourth identical error in a row raises the notice, and later repeats add none. In
// NewRunAfterANoticeRaisesAgain four E raise one, F ends that run, and four more E raise the
// second. In SuccessEndsTheRun six errors occur, but the datagram splits them into three and
// three. EAGAIN and EINTR leave the count alone, so two E on either side still make four.
INSTANTIATE_TEST_SUITE_P(
    Runs, UdpErrorCountingTest,
    ::testing::Values(ErrorRun{"ThreeAreNotEnough", {E, E, E}, 0},
                      ErrorRun{"FourthRaises", {E, E, E, E}, 1},
                      ErrorRun{"FurtherRepeatsStayQuiet", {E, E, E, E, E, E, E}, 1},
                      ErrorRun{"NewErrorRestartsTheCount", {E, E, F, F, F, F}, 1},
                      ErrorRun{"NewRunAfterANoticeRaisesAgain", {E, E, E, E, F, E, E, E, E}, 2},
                      ErrorRun{"SuccessEndsTheRun", {E, E, E, 0, E, E, E}, 0},
                      ErrorRun{"WouldBlockNeitherCountsNorResets", {E, E, EAGAIN, E, E}, 1},
                      ErrorRun{"InterruptedIsRetriedNotCounted", {E, E, EINTR, E, E}, 1}),
    [](const ::testing::TestParamInfo<ErrorRun>& info) { return info.param.name; });

}  // namespace
}  // namespace resip
