/*
 * Runs a TcpTransport against plain loopback sockets, over IPv4 and IPv6, and checks framing,
 * keep-alives, connection setup and teardown, and the choice of local port. A test makes its
 * transport through the fixture, which ties it to one poll group and one state-machine queue, then
 * polls until an expected condition holds. What the transport reports comes out of that queue and
 * is sorted into SIP messages, which pile up for the whole test, and notices, which are taken by
 * type. The last test probes for a free port without making a transport.
 */
#include "stack/TcpTransport.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resiprocate/rutil/LogCapture.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// The branch differs from the one in kMessage, and the tests tell the messages apart by it, as it
// comes back as the transaction id.
const std::string kTcpOptions =
    "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\n" + test::requestLines() +
    "Content-Length: 0\r\n\r\n";
const std::string kMessage = "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK2\r\n" +
                             test::requestLines("MESSAGE") +
                             "l: 5\r\nContent-Type: text/plain\r\n\r\nhello";

int localPortOf(int fd) {
  Tuple local;
  // The IPv6 address structure is the larger of the two, so this length leaves room for either
  // family.
  socklen_t length = sizeof(sockaddr_in6);
  getsockname(fd, &local.getMutableSockaddr(), &length);
  return local.getPort();
}

// On a socket a peer accepted, this is the port the transport connected from.
int peerPortOf(int fd) {
  Tuple remote;
  socklen_t length = sizeof(sockaddr_in6);
  getpeername(fd, &remote.getMutableSockaddr(), &length);
  return remote.getPort();
}

// Each test holds its transport in a local variable, so the transport is gone before the queue and
// poll group it points to are destroyed.
class TcpTransportTest : public ::testing::TestWithParam<IpVersion> {
 protected:
  IpVersion version() const { return GetParam(); }
  const char* loopback() const { return test::loopbackText(GetParam()); }

  // Port 0 lets the system pick a free port, so tests ask the transport's port() for the real one.
  std::unique_ptr<TcpTransport> makeTransport(int port = 0, unsigned flags = 0) {
    auto transport =
        std::make_unique<TcpTransport>(mStateMachineFifo, port, version(), loopback(), flags);
    // Tests look for this 52 again in the source of received messages and in the flow of
    // termination notices.
    transport->setKey(52);
    transport->setPollGrp(&mPollGrp);
    return transport;
  }

  // The source ports of connections to two peers, opened by a transport
  // that owns ownPort and listens on nothing.
  struct TwoConnections {
    int ownPort = 0;
    int transportPort = 0;
    int first = 0;
    int second = 0;
  };
  // Results go through out because the ASSERT macros return from the function and so need it to be
  // void. A failed one ends only this function, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void connectToTwoPeers(bool bindListenPortFirstOnly, TwoConnections& out) {
    // Binding a throwaway socket finds a port number that is free, and closing it lets the
    // transport take that number.
    LoopbackPeer portSource(version(), SOCK_STREAM);
    out.ownPort = portSource.port();
    portSource.close();
    auto transport = makeTransport(out.ownPort, RESIP_TRANSPORT_FLAG_NOBIND);
    out.transportPort = transport->port();
    transport->setBindListenPortFirstOnly(bindListenPortFirstOnly);
    LoopbackPeer first(version(), SOCK_STREAM);
    LoopbackPeer second(version(), SOCK_STREAM);
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());

    // The order of the sends matters: with bindListenPortFirstOnly set, only the first connection
    // is expected to come from the transport's own port.
    transport->send(std::make_unique<SendData>(first.address(TCP), Data(kTcpOptions), ""));
    transport->send(std::make_unique<SendData>(second.address(TCP), Data(kTcpOptions), ""));
    transport->process();
    const int firstAccepted = first.acceptOne();
    const int secondAccepted = second.acceptOne();
    ASSERT_GE(firstAccepted, 0);
    ASSERT_GE(secondAccepted, 0);
    out.first = peerPortOf(firstAccepted);
    out.second = peerPortOf(secondAccepted);
    ::close(firstAccepted);
    ::close(secondAccepted);
  }

  // Every notice of the given type now in the state-machine queue.
  template <class Notice>
  std::vector<std::unique_ptr<Notice>> takeNotices() {
    // Notices of other types are destroyed by the clear below, so a test that wants two types
    // cannot get both by calling this twice.
    drain();
    std::vector<std::unique_ptr<Notice>> notices;
    for (auto& msg : mNotices) {
      if (auto* notice = dynamic_cast<Notice*>(msg.get())) {
        // The queue entry must give up ownership before the typed pointer takes it, or the clear
        // would delete the same notice again.
        msg.release();
        notices.emplace_back(notice);
      }
    }
    mNotices.clear();
    return notices;
  }
  // The SIP messages handed up so far.
  const std::vector<test::ReceivedSip>& received() {
    // The list is never emptied, so counts run over the whole test: three messages after a further
    // one arrives, not one. A later call may grow the vector and invalidate references into it.
    drain();
    return mReceived;
  }
  void drain() { test::drainSip(mStateMachineFifo, mReceived, &mNotices); }

  std::vector<test::ReceivedSip> mReceived;
  std::vector<std::unique_ptr<TransactionMessage>> mNotices;

  Fifo<TransactionMessage> mStateMachineFifo;
  FdPollGrp mPollGrp;
};

TEST_P(TcpTransportTest, FramesSeveralMessagesPerReadAndMessagesSplitAcrossReads) {
  auto transport = makeTransport();
  LoopbackPeer client(version(), SOCK_STREAM);
  ASSERT_TRUE(client.connectTo(transport->port()));

  // One write carries a stray CRLF, two whole messages and the first 20 bytes of a third, so
  // exactly two can be complete before the rest is sent.
  client.sendAll("\r\n" + kTcpOptions + kMessage + kTcpOptions.substr(0, 20));
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return received().size() == 2; }));
  client.sendAll(kTcpOptions.substr(20));
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return received().size() == 3; }));

  EXPECT_EQ(received()[0].transactionId, Data("z9hG4bK1"));
  EXPECT_EQ(received()[1].transactionId, Data("z9hG4bK2"));
  EXPECT_EQ(received()[1].body, Data("hello"));
  EXPECT_EQ(received()[2].transactionId, Data("z9hG4bK1"));
  // Points into mReceived, which stays put here because nothing below drains the queue again.
  const Tuple& source = received()[0].source;
  EXPECT_EQ(source.getPort(), localPortOf(client.fd()));
  EXPECT_EQ(source.getType(), TCP);
  EXPECT_EQ(source.getTransportKey(), 52u);
  EXPECT_NE(source.getFlowKey(), 0);
}

TEST_P(TcpTransportTest, AnswersAPingWithAPongAndReportsThePongToItsOwnPing) {
  auto transport = makeTransport();
  LoopbackPeer client(version(), SOCK_STREAM);
  ASSERT_TRUE(client.connectTo(transport->port()));
  client.sendAll("\r\n\r\n");
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return client.readable(); }));
  EXPECT_EQ(client.receive(), "\r\n");

  // The pong has already come back, so the accepted connection is sure to be in the list.
  Connection* connection = transport->getConnectionManager().getConnections().at(0);
  ASSERT_TRUE(connection->sendKeepAlivePing());
  ASSERT_TRUE(connection->flushWrites());
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return !connection->hasDataToWrite(); }));
  EXPECT_EQ(client.receive(), "\r\n\r\n");
  // A single CRLF from the peer must surface as a pong notice and not as a SIP message.
  client.sendAll("\r\n");
  ASSERT_TRUE(
      test::pollUntil(mPollGrp, *transport, [&] { return mStateMachineFifo.messageAvailable(); }));
  EXPECT_EQ(takeNotices<KeepAlivePong>().size(), 1u);
  EXPECT_TRUE(received().empty());
}

TEST_P(TcpTransportTest, DroppedPeerAndBadFramingEndTheConnectionWithANotice) {
  auto transport = makeTransport();
  LoopbackPeer dropping(version(), SOCK_STREAM);
  LoopbackPeer garbling(version(), SOCK_STREAM);
  ASSERT_TRUE(dropping.connectTo(transport->port()));
  ASSERT_TRUE(garbling.connectTo(transport->port()));
  // Both connections must be accepted before either peer misbehaves. The manager starts out empty,
  // so the later wait for size 0 could otherwise succeed before anything was tested.
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport,
                              [&] { return transport->getConnectionManager().size() == 2; }));

  dropping.close();
  // The length is not a number, so the end of this message cannot be found and the connection has
  // to go.
  garbling.sendAll("INVITE sip:a@b SIP/2.0\r\nContent-Length: lots\r\n\r\n");
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport,
                              [&] { return transport->getConnectionManager().size() == 0; }));
  EXPECT_EQ(garbling.receive(), "");
  const auto notices = takeNotices<ConnectionTerminated>();
  ASSERT_EQ(notices.size(), 2u);
  for (const auto& notice : notices) {
    EXPECT_EQ(notice->getFlow().getTransportKey(), 52u);
    EXPECT_EQ(notice->getFlow().getType(), TCP);
  }
  EXPECT_TRUE(received().empty());
}

TEST_P(TcpTransportTest, SendsOverANewConnectionAndFailsWithoutOneWhenAskedTo) {
  // Set up before the transport so that the log lines of its connection attempt are captured too.
  test::LogCapture log(Log::Info);
  auto transport = makeTransport();
  LoopbackPeer server(version(), SOCK_STREAM);
  ASSERT_TRUE(server.listen());

  Tuple existingOnly = server.address(TCP);
  existingOnly.setOnlyUseExistingConnection(true);
  // Goes first, while no connection to the server exists. After the other send it could find that
  // one's connection and would not fail.
  transport->send(std::make_unique<SendData>(existingOnly, Data(kTcpOptions), "tid-existing"));
  transport->send(std::make_unique<SendData>(server.address(TCP), Data(kTcpOptions), "tid-new"));
  transport->process();
  const int accepted = server.acceptOne();
  ASSERT_GE(accepted, 0);
  std::string got;
  // TCP may deliver the message in several reads, so the pieces are collected until the full
  // length is there.
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] {
    if (server.readable(accepted)) {
      got += server.receive(accepted);
    }
    return got.size() >= kTcpOptions.size();
  }));
  EXPECT_EQ(got, kTcpOptions);
  // The listening socket holds the transport's own port, so the connection
  // came from a random one, chosen without a failed bind first.
  EXPECT_NE(peerPortOf(accepted), transport->port());
  EXPECT_FALSE(log.contains("Error in binding"));
  EXPECT_FALSE(log.contains("Retry with random local port"));

  // Exactly one failure, so the message sent over the new connection reported none.
  const auto failures = takeNotices<TransportFailure>();
  ASSERT_EQ(failures.size(), 1u);
  const TransportFailure* failure = failures.front().get();
  EXPECT_EQ(failure->getTransactionId(), Data("tid-existing"));
  EXPECT_EQ(failure->getFailureReason(), TransportFailure::TransportNoExistConn);
  ::close(accepted);
}

TEST_P(TcpTransportTest, TransportWithoutListenerConnectsFromItsOwnPort) {
  TwoConnections ports;
  ASSERT_NO_FATAL_FAILURE(connectToTwoPeers(false, ports));
  EXPECT_EQ(ports.transportPort, ports.ownPort);
  // Two connections can share one local port because they go to different remote ports.
  EXPECT_EQ(ports.first, ports.ownPort);
  EXPECT_EQ(ports.second, ports.ownPort);
}

TEST_P(TcpTransportTest, BindListenPortFirstOnlyGivesLaterConnectionsRandomPorts) {
  TwoConnections ports;
  ASSERT_NO_FATAL_FAILURE(connectToTwoPeers(true, ports));
  EXPECT_EQ(ports.first, ports.ownPort);
  EXPECT_NE(ports.second, ports.ownPort);
}

TEST_P(TcpTransportTest, AcceptedConnectionReplacesTheClientConnectionToTheSamePeer) {
  auto transport = makeTransport();
  // The peer listens and connects out from one port, as a transport bound to
  // its own port does.
  LoopbackPeer peerListener(version(), SOCK_STREAM, 0, true);
  ASSERT_TRUE(peerListener.listen());
  transport->send(std::make_unique<SendData>(peerListener.address(TCP), Data(kTcpOptions), ""));
  transport->process();
  const int accepted = peerListener.acceptOne();
  ASSERT_GE(accepted, 0);
  // Noted now, since this connection is about to be replaced and its notice must be matched to it
  // later.
  const FlowKey clientFlow = transport->getConnectionManager().getConnections().at(0)->getSocket();

  // Connecting out from the listener's port gives the accepted connection the same remote address
  // and port as the client connection, which makes both count as one peer.
  LoopbackPeer peerClient(version(), SOCK_STREAM, peerListener.port(), true);
  ASSERT_TRUE(peerClient.bound());
  ASSERT_TRUE(peerClient.connectTo(transport->port()));
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] {
    auto connections = transport->getConnectionManager().getConnections();
    // The count alone would prove nothing, as the client connection already makes it 1. The
    // survivor must also be the accepted one.
    return connections.size() == 1 && connections[0]->isServer();
  }));
  const auto notices = takeNotices<ConnectionTerminated>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]->getFlow().getFlowKey(), clientFlow);
  ::close(accepted);
}

TEST_P(TcpTransportTest, CloseAllConnectionsKeepsTheListenerOpen) {
  auto transport = makeTransport();
  LoopbackPeer a(version(), SOCK_STREAM);
  LoopbackPeer b(version(), SOCK_STREAM);
  ASSERT_TRUE(a.connectTo(transport->port()));
  ASSERT_TRUE(b.connectTo(transport->port()));
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport,
                              [&] { return transport->getConnectionManager().size() == 2; }));

  transport->closeAllConnections();
  // No polling comes between, so the notices must be in the queue by the time closeAllConnections
  // returns.
  EXPECT_EQ(takeNotices<ConnectionTerminated>().size(), 2u);
  EXPECT_EQ(a.receive(), "");

  // A fresh client that gets a message through shows the listener still accepts and its
  // connections are still read.
  LoopbackPeer c(version(), SOCK_STREAM);
  ASSERT_TRUE(c.connectTo(transport->port()));
  c.sendAll(kTcpOptions);
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return received().size() == 1; }));
}

// Runs each fixture test once per IP version, with V4 or V6 as the ending of its name.
INSTANTIATE_TEST_SUITE_P(Versions, TcpTransportTest, ::testing::Values(V4, V6),
                         [](const ::testing::TestParamInfo<IpVersion>& info) {
                           return info.param == V6 ? "V6" : "V4";
                         });

TEST(InternalTransportTest, PortProbeMovesPastAPortInUseAndKeepsAFreeOne) {
  LoopbackPeer squatter(V4, SOCK_STREAM);
  ASSERT_TRUE(squatter.listen());
  int port = squatter.port();
  // The port is passed by reference and moved upward past the one in use. A few steps are allowed,
  // since neighbouring ports may be taken as well.
  InternalTransport::tryBindPort(port, V4, "127.0.0.1");
  EXPECT_GT(port, squatter.port());
  EXPECT_LE(port, squatter.port() + 5);

  const int freePort = port;
  // Starting from the port just found, the probe must leave it unchanged, which also shows that
  // the first probe did not keep it bound.
  InternalTransport::tryBindPort(port, V4, "127.0.0.1");
  EXPECT_EQ(port, freePort);
}

}  // namespace
}  // namespace resip
