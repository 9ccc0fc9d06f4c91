/*
 * Drives a running SIP stack against a domain name with two SRV targets and checks which answer
 * the transaction user (TU) sees when the first target stays silent, answers 503 or refuses the
 * connection. A fixture test opens its peers first, because their ports go into the DNS records,
 * then starts dnsmasq and the stack, sends one request and reads the TU's queue. SIPp exit codes
 * and the datagrams left in raw sockets show what went over the wire. The last two tests run
 * without dnsmasq, using a mute socket as DNS server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/rutil/dns/DnsTestServers.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTerminated.hxx"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::LoopbackPeer;

int statusOf(const SipMessage& response) {
  return response.header(h_StatusLine).statusCode();
}

// A stack whose next hop fo.test resolves, through a dnsmasq child, to two
// SRV targets on 127.0.0.1: first (priority 10), then second (priority 20),
// for the stack's one transport (UDP or TCP). T1 is 20 ms, so an unanswered
// target gives way after 1.28 s.
class TransactionFailoverTest : public ::testing::Test {
 protected:
  // Call this before send() or any helper that reads the TU, since mHarness is null until then. A
  // failed ASSERT here leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void start(int first, int second, TransportType type = UDP, uint32_t t1Ms = 20) {
    mType = type;
    // Only the chosen transport gets SRV records. The fields after the name are target, port,
    // priority and weight: for UDP, start(5070, 5080) gives
    // "_sip._udp.fo.test,one.fo.test,5070,10,10" and "...,two.fo.test,5080,20,10", and the lower
    // priority is tried first.
    const std::string srv =
        type == TCP ? "--srv-host=_sip._tcp.fo.test," : "--srv-host=_sip._udp.fo.test,";
    // --local keeps fo.test queries inside dnsmasq: names without a record are answered there
    // instead of being forwarded to an outside server.
    mDns = std::make_unique<test::Dnsmasq>(
        std::vector<std::string>{"--local=/fo.test/", "--host-record=one.fo.test,127.0.0.1",
                                 "--host-record=two.fo.test,127.0.0.1",
                                 srv + "one.fo.test," + std::to_string(first) + ",10,10",
                                 srv + "two.fo.test," + std::to_string(second) + ",20,10"});
    ASSERT_TRUE(mDns->running());
    const Tuple server("127.0.0.1", mDns->port(), V4);
    mHarness = std::make_unique<test::StackHarness>(
        type, t1Ms, std::vector<GenericIPAddress>{server.toGenericIPAddress()});
  }

  // SIPp running the scenario (a path under tests/data) on a free port.
  static test_support::PortPeer startSipp(const std::string& scenario, TransportType type = UDP) {
    test_support::PortPeer sipp = test_support::startSipp(
        std::string(VELTO_TEST_DATA_DIR) + "/" + scenario, type == TCP ? "t1" : "u1");
    // ASSERT needs a void function, so a failed start is only recorded here and the test runs on
    // with the peer it got.
    EXPECT_TRUE(sipp) << scenario;
    return sipp;
  }

  // Sends a request to sip:fo.test and returns a copy of what the TU sent.
  std::unique_ptr<SipMessage> send(MethodTypes method) {
    // The transport parameter must agree with the SRV record that start() published, hence the use
    // of mType.
    const NameAddr target(mType == TCP ? "<sip:fo.test;transport=tcp>" : "<sip:fo.test>");
    std::unique_ptr<SipMessage> request =
        Helper::makeRequest(target, NameAddr("<sip:stack@127.0.0.1>"), method);
    // The request is moved into the stack, so the copy has to be taken first. It keeps the
    // transaction id the TU knows and is what a CANCEL is built from.
    auto copy = std::make_unique<SipMessage>(*request);
    mHarness->mStack.send(std::move(request), &mHarness->mTu);
    return copy;
  }

  // The next final response the TU gets.
  std::unique_ptr<SipMessage> finalResponse() {
    // Provisional responses and requests are taken off the queue and dropped: with 180 and 486
    // queued, this returns the 486. A test that needs the 180 must call nextSip() itself.
    while (std::unique_ptr<SipMessage> msg = mHarness->mTu.nextSip()) {
      if (msg->isResponse() && statusOf(*msg) >= 200) {
        return msg;
      }
    }
    return nullptr;
  }

  // The TransactionTerminated notices the TU gets within ms.
  std::vector<Data> terminations(int ms) {
    std::vector<Data> ids;
    // The given limit covers the first notice only. terminations(2000) waits up to 2 s for it,
    // then 300 ms for each further one, so an extra notice ends up in the result and breaks the
    // callers' comparison.
    while (auto terminated = mHarness->mTu.next<TransactionTerminated>(ms)) {
      ids.push_back(terminated->getTransactionId());
      ms = 300;  // a second one would follow the first closely
    }
    return ids;
  }

  // The branch of the first request the silent peer swallowed.
  static Data swallowedBranch(const LoopbackPeer& silent) {
    const std::string bytes = silent.receive();
    if (bytes.empty()) {
      return Data::Empty;
    }
    return SipMessage::make(Data(bytes), true)->getTransactionId();
  }

  TransportType mType = UDP;
  std::unique_ptr<test::Dnsmasq> mDns;
  // Declared after mDns so that it is destroyed first: the stack stops while its DNS server still
  // runs.
  std::unique_ptr<test::StackHarness> mHarness;
};

TEST_F(TransactionFailoverTest, SilentFirstTargetGivesWayToTheSecond) {
  LoopbackPeer silent(V4, SOCK_DGRAM);
  const auto sipp = startSipp("dns/options_ok.xml");
  const int second = sipp.port;
  ASSERT_NO_FATAL_FAILURE(start(silent.port(), second));
  const std::unique_ptr<SipMessage> request = send(OPTIONS);

  const std::unique_ptr<SipMessage> ok = finalResponse();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);
  EXPECT_EQ(sipp.process->waitForExit(5000), 0);
  // The retry is a new transaction; the TU hears of the end of its own.
  const Data firstBranch = swallowedBranch(silent);
  // Without this check a peer that got nothing would yield an empty branch, and the comparison
  // below would pass for the wrong reason.
  EXPECT_FALSE(firstBranch.empty());
  EXPECT_NE(ok->getTransactionId(), firstBranch);
  EXPECT_EQ(terminations(2000), std::vector<Data>{request->getTransactionId()});
}

TEST_F(TransactionFailoverTest, UnavailableFirstTargetGivesWayToTheSecond) {
  const auto unavailable = startSipp("dns/options_unavailable.xml");
  const int first = unavailable.port;
  const auto sipp = startSipp("dns/options_ok.xml");
  const int second = sipp.port;
  ASSERT_NO_FATAL_FAILURE(start(first, second));
  send(OPTIONS);

  const std::unique_ptr<SipMessage> ok = finalResponse();  // the 503 never reaches the TU
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);
  EXPECT_EQ(unavailable.process->waitForExit(5000), 0);
  EXPECT_EQ(sipp.process->waitForExit(5000), 0);
}

TEST_F(TransactionFailoverTest, InviteAnsweredUnavailableIsAckedAndTriedAtTheSecond) {
  const auto unavailable = startSipp("sipp/uas_unavailable.xml");
  const int first = unavailable.port;
  const auto busy = startSipp("sipp/uas_busy.xml");
  const int second = busy.port;
  ASSERT_NO_FATAL_FAILURE(start(first, second));
  send(INVITE);

  const std::unique_ptr<SipMessage> response = finalResponse();
  ASSERT_NE(response, nullptr);
  // Unlike the 503, the 486 of the second target goes up to the TU.
  EXPECT_EQ(statusOf(*response), 486);
  // Each server got the ACK of its own failure response.
  EXPECT_EQ(unavailable.process->waitForExit(5000), 0);
  EXPECT_EQ(busy.process->waitForExit(5000), 0);
}

TEST_F(TransactionFailoverTest, RefusedTcpConnectionGivesWayToTheSecondAtOnce) {
  test_support::QuietPort refusing(test_support::PortUse::Tcp);
  const int refused = refusing.port();
  const auto sipp = startSipp("dns/options_ok.xml", TCP);
  const int second = sipp.port;
  ASSERT_NO_FATAL_FAILURE(start(refused, second, TCP, 1000));  // Timer F would take 64 s
  send(OPTIONS);

  // Read with nextSip() rather than finalResponse(), so the 200 must be the first SIP message the
  // TU gets.
  const std::unique_ptr<SipMessage> ok = mHarness->mTu.nextSip();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(statusOf(*ok), 200);
  EXPECT_EQ(sipp.process->waitForExit(5000), 0);
}

TEST_F(TransactionFailoverTest, WhenEveryTargetFailsTheTuGetsTheLastFailure) {
  const auto unavailable = startSipp("dns/options_unavailable.xml");
  const int first = unavailable.port;
  LoopbackPeer silent(V4, SOCK_DGRAM);
  ASSERT_NO_FATAL_FAILURE(start(first, silent.port()));
  const std::unique_ptr<SipMessage> request = send(OPTIONS);

  const std::unique_ptr<SipMessage> timeout = finalResponse();
  ASSERT_NE(timeout, nullptr);
  // The 503 came first and the silence second, so the result is the timeout of the second target,
  // not the earlier 503.
  EXPECT_EQ(statusOf(*timeout), 408);
  EXPECT_EQ(terminations(2000), std::vector<Data>{request->getTransactionId()});
  EXPECT_EQ(unavailable.process->waitForExit(5000), 0);
}

TEST_F(TransactionFailoverTest, FailedOverInviteIsAnsweredAndItsCancelFollowsIt) {
  LoopbackPeer silent(V4, SOCK_DGRAM);
  const auto sipp = startSipp("sipp/uas_cancel.xml");
  const int second = sipp.port;
  ASSERT_NO_FATAL_FAILURE(start(silent.port(), second));
  const std::unique_ptr<SipMessage> invite = send(INVITE);

  // Waiting for the 180 makes sure the retry has reached the second target before the CANCEL goes
  // out.
  std::unique_ptr<SipMessage> ringing = mHarness->mTu.nextSip();
  ASSERT_NE(ringing, nullptr);
  ASSERT_EQ(statusOf(*ringing), 180);
  // The TU cancels the INVITE it sent; the stack matches it to the retry.
  mHarness->mStack.send(Helper::makeCancel(*invite), &mHarness->mTu);
  std::vector<int> finals;
  while (finals.size() < 2) {
    const std::unique_ptr<SipMessage> response = finalResponse();
    ASSERT_NE(response, nullptr);
    // Packs status and method into one number: 200 to the CANCEL is 200 * 10 + 1 = 2001, 487 to
    // the INVITE is 487 * 10 + 0 = 4870.
    finals.push_back(statusOf(*response) * 10 + (response->method() == CANCEL ? 1 : 0));
  }
  // The two finals may arrive in either order, so they are sorted before the comparison.
  std::sort(finals.begin(), finals.end());
  EXPECT_EQ(finals, (std::vector<int>{2001, 4870}));
  EXPECT_EQ(sipp.process->waitForExit(5000), 0);
}

TEST_F(TransactionFailoverTest, AckOfA2xxReachesANamedNextHop) {
  LoopbackPeer peer(V4, SOCK_DGRAM);
  test_support::QuietPort unused(test_support::PortUse::Udp);
  ASSERT_NO_FATAL_FAILURE(start(peer.port(), unused.port()));
  // An ACK gets no response, so the datagram at the peer is the only evidence that the name was
  // resolved.
  send(ACK);
  const std::string bytes = peer.receive();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(SipMessage::make(Data(bytes), true)->method(), ACK);
}

TEST(TransactionNumericTargetTest, NumericHostNeedsNoDnsAndIsNotFailedOver) {
  LoopbackPeer deadDns(V4, SOCK_DGRAM);
  const Tuple server("127.0.0.1", deadDns.port(), V4);
  test::StackHarness harness(UDP, 20, {server.toGenericIPAddress()});
  LoopbackPeer silent(V4, SOCK_DGRAM);
  harness.mStack.send(
      Helper::makeRequest(NameAddr("<sip:peer@127.0.0.1:" + Data(silent.port()) + ">"),
                          NameAddr("<sip:stack@127.0.0.1>"), OPTIONS),
      &harness.mTu);

  EXPECT_FALSE(silent.receive().empty());
  std::unique_ptr<SipMessage> timeout = harness.mTu.nextSip();
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(statusOf(*timeout), 408);
  // Checked after the 408, so a DNS query made at any point up to the timeout would show here.
  EXPECT_FALSE(deadDns.readable());
}

TEST(TransactionNumericTargetTest, StackEndsWhileItsRequestsWaitForTheDns) {
  LoopbackPeer deadDns(V4, SOCK_DGRAM);
  const Tuple server("127.0.0.1", deadDns.port(), V4);
  test::StackHarness harness(UDP, 20, {server.toGenericIPAddress()});
  // OPTIONS opens a client transaction and an ACK does not, so both kinds of request are waiting
  // when the harness is destroyed.
  for (MethodTypes method : {OPTIONS, ACK}) {
    harness.mStack.send(
        Helper::makeRequest(NameAddr("<sip:fo.test>"), NameAddr("<sip:stack@127.0.0.1>"), method),
        &harness.mTu);
  }
  // A query has to be out before the scope ends. The harness is then torn down with the lookup
  // unanswered, while deadDns, declared earlier, is still open.
  EXPECT_FALSE(deadDns.receive().empty());  // the stack waits for this server
}

}  // namespace
}  // namespace resip
