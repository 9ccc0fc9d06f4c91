#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/ApplicationMessage.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/EventThreadInterruptor.hxx"
#include "stack/Helper.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionUser.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// Tells the test thread that the stack thread has handled what was queued
// before it.
class Marker : public ApplicationMessage {
 public:
  Message* clone() const override { return new Marker(*this); }
  std::ostream& encode(std::ostream& str) const override { return str << "Marker"; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }
};

// A stack with its own thread and a TCP transport on the loopback address.
class PingingStack {
 public:
  explicit PingingStack(IpVersion version, TransportType type = TCP)
      : mWake(mPoll), mStack(nullptr, mPoll, &mWake) {
    mStack.registerTransactionUser(mTu);
    mTransport =
        mStack.addTransport(type, 0, version, SipStack::StunDisabled, test::loopbackText(version));
    mThread = std::make_unique<EventStackThread>(mStack, mWake, mPoll);
    mThread->run();
  }
  ~PingingStack() { mThread.reset(); }

  // Waits until the stack thread has handled everything queued so far: the
  // delayed post runs after the transaction layer's pass.
  bool settle() {
    mStack.postMS(Marker(), 0, &mTu);
    return mTu.next<Marker>() != nullptr;
  }

  FdPollGrp mPoll;
  EventThreadInterruptor mWake;
  SipStack mStack;
  // Also takes keep-alive pongs.
  test::TestTu mTu{TransactionUser::DoNotRegisterForTransactionTermination,
                   TransactionUser::RegisterForConnectionTermination,
                   TransactionUser::RegisterForKeepAlivePongs};
  Transport* mTransport = nullptr;
  std::unique_ptr<EventStackThread> mThread;
};

bool pendingWithin(int fd, int ms) {
  pollfd item{fd, POLLIN, 0};
  return ::poll(&item, 1, ms) == 1;
}

const std::string kKeepAliveOptions =
    "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKka\r\nTo: <sip:a@b>\r\n"
    "From: <sip:c@d>;tag=1\r\nCall-ID: ka1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";

class SipStackKeepAliveTest : public ::testing::TestWithParam<IpVersion> {
 protected:
  IpVersion version() const { return GetParam(); }
};

// A raw peer connects and sends a request; pings named by the request's
// source (its flow) and by the peer's address alone, one of them from
// another thread, arrive on that connection, and the peer's pong reaches
// the TU.
TEST_P(SipStackKeepAliveTest, PingGoesOutOnTheExistingConnectionAndThePongReachesTheTu) {
  PingingStack stack(version());
  LoopbackPeer peer(version(), SOCK_STREAM);
  ASSERT_TRUE(peer.connectTo(stack.mTransport->port()));
  peer.sendAll(kKeepAliveOptions);
  std::unique_ptr<SipMessage> request = stack.mTu.next<SipMessage>();
  ASSERT_NE(request, nullptr);
  const Tuple flow = request->getSource();
  const Tuple address(test::loopbackText(version()), peer.port(), version(), TCP);

  for (const Tuple& destination : {flow, address}) {
    SCOPED_TRACE(destination.getFlowKey() == 0 ? "by address" : "by flow");
    std::thread pinger([&] { stack.mStack.sendKeepAlive(destination); });
    pinger.join();
    EXPECT_EQ(peer.receive(), "\r\n\r\n");
    peer.sendAll("\r\n");
    std::unique_ptr<KeepAlivePong> pong = stack.mTu.next<KeepAlivePong>();
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->getFlow(), flow);
    EXPECT_EQ(pong->getFlow().getFlowKey(), flow.getFlowKey());
  }
  // The pongs were taken neither for messages nor, one after the other, for
  // a ping that wants a pong.
  EXPECT_EQ(stack.mTu.next<SipMessage>(50), nullptr);
  EXPECT_FALSE(pendingWithin(peer.fd(), 0));
}

// Without a connection to the address a ping is dropped: no connection is
// opened for it and the stack carries on.
TEST_P(SipStackKeepAliveTest, PingWithoutAConnectionOpensNone) {
  PingingStack stack(version());
  LoopbackPeer listener(version(), SOCK_STREAM);
  ASSERT_TRUE(listener.listen());

  stack.mStack.sendKeepAlive(listener.address(TCP));
  Tuple unknownFlow = listener.address(TCP);
  unknownFlow.setFlowKey(9999);
  stack.mStack.sendKeepAlive(unknownFlow);
  stack.mStack.sendKeepAlive(listener.address(TLS));  // no transport serves it
  ASSERT_TRUE(stack.settle());
  EXPECT_FALSE(pendingWithin(listener.fd(), 200));
}

// Two stacks in one process: the client's ping on the flow of its request
// is answered by the server stack, and the pong reaches the client's TU.
TEST_P(SipStackKeepAliveTest, PongFromAnotherStackReachesTheTu) {
  PingingStack server(version());
  PingingStack client(version());
  const Data host = version() == V6 ? "[::1]" : "127.0.0.1";
  std::unique_ptr<SipMessage> options = Helper::makeRequest(
      NameAddr("<sip:b@" + host + ":" + Data(server.mTransport->port()) + ";transport=tcp>"),
      NameAddr("<sip:a@example.test>"), OPTIONS);
  client.mStack.send(std::move(options), &client.mTu);
  std::unique_ptr<SipMessage> request = server.mTu.next<SipMessage>();
  ASSERT_NE(request, nullptr);
  server.mStack.send(Helper::makeResponse(*request, 200), &server.mTu);
  std::unique_ptr<SipMessage> ok = client.mTu.next<SipMessage>();
  ASSERT_NE(ok, nullptr);

  client.mStack.sendKeepAlive(ok->getSource());
  std::unique_ptr<KeepAlivePong> pong = client.mTu.next<KeepAlivePong>();
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->getFlow(), ok->getSource());
  // The server's side saw a ping, not a pong.
  EXPECT_EQ(server.mTu.next<KeepAlivePong>(50), nullptr);
}

// Over UDP the ping is a datagram to the address.
TEST_P(SipStackKeepAliveTest, UdpPingIsADatagram) {
  PingingStack stack(version(), UDP);
  LoopbackPeer peer(version(), SOCK_DGRAM);
  stack.mStack.sendKeepAlive(peer.address(UDP));
  EXPECT_EQ(peer.receive(), "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(IpVersions, SipStackKeepAliveTest, ::testing::Values(V4, V6),
                         [](const ::testing::TestParamInfo<IpVersion>& info) {
                           return std::string(info.param == V6 ? "V6" : "V4");
                         });

}  // namespace
}  // namespace resip
