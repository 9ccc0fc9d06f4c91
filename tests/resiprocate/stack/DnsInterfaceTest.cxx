/*
 * Checks what the DNS side keeps between lookups: the transport types on offer, the name servers,
 * the SRV switch and the blacklist. Requests made through the stack are queued and take effect
 * when processTimers runs, so the tests look at the state both before and after that call.
 */
#include "stack/DnsInterface.hxx"

#include <gtest/gtest.h>

#include <atomic>

#include "rutil/Timer.hxx"
#include "stack/SipStack.hxx"
#include "stack/Tuple.hxx"

namespace resip {
namespace {

TEST(DnsInterfaceTest, TransportTypesCountPerTransport) {
  FdPollGrp pollGrp;
  DnsStub stub({}, DnsStub::Config(), nullptr, pollGrp);
  DnsInterface dns(stub);
  dns.addTransportType(UDP, V4);
  dns.addTransportType(UDP, V4);
  dns.addTransportType(TCP, V6);
  // Two UDP transports were added, so the first removal leaves one and the type stays supported;
  // the second removal ends it.
  dns.removeTransportType(UDP, V4);
  EXPECT_TRUE(dns.isSupported(UDP, V4));
  EXPECT_FALSE(dns.isSupported(UDP, V6));
  EXPECT_TRUE(dns.isSupportedProtocol(TCP));
  dns.removeTransportType(UDP, V4);
  EXPECT_FALSE(dns.isSupportedProtocol(UDP));
  EXPECT_FALSE(dns.isSupportedProtocol(TLS));
}

// The counter is atomic, so a notification may arrive on another thread than the one reading it.
class CountingHandler : public AsyncProcessHandler {
 public:
  void handleProcessNotification() override { ++count; }
  std::atomic<int> count{0};
};

TEST(DnsInterfaceTest, StackForwardsDnsRequestsToItsStubThread) {
  FdPollGrp pollGrp;
  const Tuple first("127.0.0.2", 5353, V4);
  SipStack stack(nullptr, pollGrp, nullptr, {first.toGenericIPAddress()});
  ASSERT_EQ(stack.getDnsStub().currentNameServers().size(), 1u);
  EXPECT_EQ(stack.getDnsStub().currentNameServers().front(),
            DnsNameServer::fromSockaddr(first.getSockaddr()));

  stack.setDnsSrvEnabled(false);
  CountingHandler handler;
  // Port 0 stands for the default here: the server is listed with port 53 below.
  const Tuple second("::1", 0, V6);
  stack.reloadDnsServers(&handler, {second.toGenericIPAddress()});
  EXPECT_TRUE(stack.getDnsStub().dnsSrvEnabled());
  // A waiting request makes the stack ask to be processed at once, with a timeout of 0.
  EXPECT_EQ(stack.getTimeTillNextProcessMS(), 0u);

  stack.processTimers();
  EXPECT_FALSE(stack.getDnsStub().dnsSrvEnabled());
  EXPECT_EQ(handler.count, 1);
  ASSERT_EQ(stack.getDnsStub().currentNameServers().size(), 1u);
  EXPECT_EQ(stack.getDnsStub().currentNameServers().front(),
            DnsNameServer::fromV6(in6addr_loopback, 53));
}

TEST(DnsInterfaceTest, NewNameServersClearTheBlacklist) {
  FdPollGrp pollGrp;
  SipStack stack(nullptr, pollGrp, nullptr, {Tuple("127.0.0.2", 5353, V4).toGenericIPAddress()});
  DnsInterface& dns = stack.getDnsInterface();
  const Tuple failed("127.0.0.1", 5070, V4, UDP);
  // The entry has a minute to run, so within this test it can't lapse by itself; its absence below
  // must come from the reload.
  dns.blacklist(failed, Timer::getTimeMs() + 60000);
  ASSERT_TRUE(dns.isBlacklisted(failed));

  stack.reloadDnsServers(nullptr, {Tuple("::1", 0, V6).toGenericIPAddress()});
  stack.processTimers();
  EXPECT_FALSE(dns.isBlacklisted(failed));
}

}  // namespace
}  // namespace resip
