/*
 * Runs DnsStub against a real dnsmasq and scripted UDP responders on loopback, covering record
 * types, caching, broken replies and server reloads. makeStub ties a stub to the fixture's poll
 * group; lookupOne starts a query and pumps group and stub until the handler holds a result, which
 * describe turns into text. One dnsmasq serves the whole suite, while fake servers belong to
 * single tests. After asking for a reload or for the SRV switch, a test must let process() run
 * before it checks the effect.
 */
#include "rutil/dns/DnsStub.hxx"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/rutil/LogCapture.hxx"
#include "resiprocate/rutil/dns/DnsStubDriver.hxx"
#include "resiprocate/rutil/dns/DnsTestServers.hxx"
#include "rutil/Logger.hxx"

namespace resip {
namespace {

using test::Bytes;
using test::Dnsmasq;
using test::DnsReplyBuilder;
using test::FakeDnsServer;
using test::loopbackServer;
using test::RecordingQueryHandler;

// The status number comes first, then each record after " | ", so a result without records is just
// a number such as "1".
std::string describe(const DnsQueryResult& result) {
  std::ostringstream text;
  text << result.status;
  for (const DnsRecordPtr& record : result.records) {
    text << " | " << *record;
  }
  return text.str();
}

// The count is a running total: a handler given to two reloads in turn should read 1 and then 2.
class CountingHandler : public AsyncProcessHandler {
 public:
  void handleProcessNotification() override { ++count; }
  std::atomic<int> count{0};
};

class DnsStubTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // --local makes dnsmasq answer for example.test itself, so unknown names there come back as
    // missing. An SRV option lists target, port, priority, weight: 5070,10,20 is read back as "10
    // 20 5070". Only sip1 is given a TTL, 60; the other records are expected with ttl=0.
    server = new Dnsmasq({"--local=/example.test/", "--host-record=sip1.example.test,127.0.0.11,60",
                          "--host-record=v6.example.test,::11",
                          "--srv-host=_sip._udp.example.test,sip1.example.test,5070,10,20",
                          "--naptr-record=example.test,10,50,s,SIP+D2U,,_sip._udp.example.test"});
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // A fatal failure here keeps the test body from running against a server that did not start.
  void SetUp() override { ASSERT_TRUE(server->running()); }

  std::unique_ptr<DnsStub> makeStub(const DnsStub::NameserverList& servers, int timeoutMs = 300) {
    DnsStub::Config config;
    config.timeoutMs = timeoutMs;
    // A single try with the default 300 ms lets an unanswered query fail well within the 3000 ms
    // that pumpUntil allows.
    config.tries = 1;
    return std::make_unique<DnsStub>(servers, config, nullptr, pollGrp);
  }

  DnsQueryResult lookupOne(DnsStub& stub, const Data& target, int type) {
    RecordingQueryHandler handler;
    stub.lookup(target, type, &handler);
    // pumpUntil tests the condition before it waits, so a result delivered during lookup() itself,
    // as may happen with a cached answer, needs no polling.
    test::pumpUntil(pollGrp, stub, [&] { return !handler.results.empty(); });
    EXPECT_EQ(handler.results.size(), 1u) << target;
    // After a time-out the EXPECT above has already recorded the failure; the default result
    // avoids calling front() on an empty vector.
    return handler.results.empty() ? DnsQueryResult() : handler.results.front();
  }

  static Dnsmasq* server;
  FdPollGrp pollGrp;
};

Dnsmasq* DnsStubTest::server = nullptr;

TEST_F(DnsStubTest, RecordsOfEachTypeComeBackAsTheServerHasThem) {
  struct Case {
    const char* target;
    int type;
    std::string expected;
  };
  const Case cases[] = {
      {"sip1.example.test", RRType::A, "0 | sip1.example.test A 127.0.0.11 ttl=60"},
      {"v6.example.test", RRType::AAAA, "0 | v6.example.test AAAA ::11 ttl=0"},
      {"_sip._udp.example.test", RRType::SRV,
       "0 | _sip._udp.example.test SRV 10 20 5070 sip1.example.test ttl=0"},
      {"example.test", RRType::NAPTR,
       "0 | example.test NAPTR 10 50 \"s\" \"SIP+D2U\" \"\" _sip._udp.example.test ttl=0"},
      {"missing.example.test", RRType::A, "1"},
      {"example.test", 16 /* TXT */, "2"},
  };
  auto stub = makeStub({loopbackServer(server->port())});
  for (const Case& c : cases) {
    EXPECT_EQ(describe(lookupOne(*stub, c.target, c.type)), c.expected) << c.target;
  }
}

TEST_F(DnsStubTest, HostsFileAnswersWithoutAnyServer) {
  test_support::QuietPort silent(test_support::PortUse::Udp);
  // The test starts no DNS server on this port, so the localhost record has to come from the hosts
  // file.
  auto stub = makeStub({loopbackServer(silent.port())});
  EXPECT_EQ(describe(lookupOne(*stub, "localhost", RRType::A)), "0 | localhost A 127.0.0.1 ttl=0");
}

TEST_F(DnsStubTest, NameServerOverIpv6) {
  FakeDnsServer fake(
      [](const Bytes& query) {
        return DnsReplyBuilder(query).a("six.test", "127.0.0.66", 60).bytes();
      },
      AF_INET6);
  // Only the transport is IPv6; the record asked for is still an A record.
  auto stub = makeStub({DnsNameServer::fromV6(in6addr_loopback, fake.port())});
  EXPECT_EQ(describe(lookupOne(*stub, "six.test", RRType::A)), "0 | six.test A 127.0.0.66 ttl=60");
}

TEST_F(DnsStubTest, CachedAnswersLastAsLongAsTheirTtl) {
  FakeDnsServer fake([](const Bytes& query) {
    return DnsReplyBuilder(query).a("short.test", "127.0.0.21", 1).bytes();
  });
  auto stub = makeStub({loopbackServer(fake.port())});
  EXPECT_EQ(lookupOne(*stub, "short.test", RRType::A).records.size(), 1u);
  // Names compare without regard to case, so this must hit the entry stored for "short.test" and
  // leave the server at one query.
  EXPECT_EQ(lookupOne(*stub, "SHORT.test", RRType::A).records.size(), 1u);
  EXPECT_EQ(fake.queries(), 1);
  EXPECT_EQ(stub->cacheSize(), 1u);

  // Outlasts the one-second TTL, so the next lookup has to reach the server again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(lookupOne(*stub, "short.test", RRType::A).records.size(), 1u);
  EXPECT_EQ(fake.queries(), 2);
}

TEST_F(DnsStubTest, MissingNamesAreRememberedForTheirSoaTimeOnly) {
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&)> reply;
    int queries;
  };
  // queries is what the server sees after two equal lookups: 1 means the second was answered from
  // memory, 2 that nothing was kept. The SOA values 300 and 60 give a negative time of 60 seconds,
  // far longer than the test.
  const Case cases[] = {
      {"no such name with SOA",
       [](const Bytes& q) { return DnsReplyBuilder(q).rcode(3).soa("gone.test", 300, 60).bytes(); },
       1},
      {"no data with SOA",
       [](const Bytes& q) { return DnsReplyBuilder(q).soa("gone.test", 300, 60).bytes(); }, 1},
      {"no such name without SOA",
       [](const Bytes& q) { return DnsReplyBuilder(q).rcode(3).bytes(); }, 2},
  };
  for (const Case& c : cases) {
    // A new server and stub for each case start with no queries counted and an empty cache.
    FakeDnsServer fake(c.reply);
    auto stub = makeStub({loopbackServer(fake.port())});
    EXPECT_EQ(lookupOne(*stub, "x.gone.test", RRType::SRV).status, DnsQueryResult::NotFound)
        << c.name;
    EXPECT_EQ(lookupOne(*stub, "x.gone.test", RRType::SRV).status, DnsQueryResult::NotFound)
        << c.name;
    EXPECT_EQ(fake.queries(), c.queries) << c.name;
  }
}

TEST_F(DnsStubTest, BrokenAnswersFailWithoutHarm) {
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&)> reply;
  };
  const auto answer = [](const Bytes& query) {
    return DnsReplyBuilder(query).a("x.test", "127.0.0.1", 60).bytes();
  };
  // An empty reply makes FakeDnsServer send nothing, so that case ends by time-out. The truncated
  // reply sends the resolver to TCP, where the fake, which opens only a datagram socket, does not
  // answer.
  const Case cases[] = {
      {"silence", [](const Bytes&) { return Bytes(); }},
      {"header cut short",
       [=](const Bytes& q) {
         Bytes b = answer(q);
         b.resize(6);
         return b;
       }},
      {"record cut short",
       [=](const Bytes& q) {
         Bytes b = answer(q);
         // Takes three of the four address bytes away while the length field still says 4.
         b.resize(b.size() - 3);
         return b;
       }},
      {"rdata longer than message",
       [=](const Bytes& q) {
         Bytes b = answer(q);
         // Sets the high byte of the record's length field, turning 4 into 0x7f04, or 32516,
         // bytes.
         b[b.size() - 6] = 0x7f;
         return b;
       }},
      {"name pointer loop",
       [](const Bytes& q) {
         Bytes b = DnsReplyBuilder(q).bytes();
         const size_t self = b.size();
         // The record's name is a pointer to its own offset. If the reply so far is 24 bytes long,
         // self is 24 and the two bytes are 0xc0 and 0x18.
         b.insert(b.end(), {static_cast<unsigned char>(0xc0 | (self >> 8)),
                            static_cast<unsigned char>(self & 0xff), 0, 1, 0, 1, 0, 0, 0, 60, 0, 4,
                            127, 0, 0, 1});
         // The record was appended without record(), so the answer count has to be set by hand or
         // the loop would not be read as an answer.
         b[7] = 1;
         return b;
       }},
      {"truncated over udp, no tcp",
       [=](const Bytes& q) { return DnsReplyBuilder(q).truncated().bytes(); }},
      {"server failure", [](const Bytes& q) { return DnsReplyBuilder(q).rcode(2).bytes(); }},
  };
  for (const Case& c : cases) {
    FakeDnsServer fake(c.reply);
    auto stub = makeStub({loopbackServer(fake.port())}, 150);
    const DnsQueryResult result = lookupOne(*stub, "x.test", RRType::A);
    EXPECT_NE(result.status, DnsQueryResult::Success) << c.name;
    EXPECT_TRUE(result.records.empty()) << c.name;
  }
}

TEST_F(DnsStubTest, SupportedTypesFollowTheSrvSwitchAndHostsFileMode) {
  auto stub = makeStub({loopbackServer(server->port())});
  const int types[] = {
      RRType::A, RRType::AAAA, RRType::NAPTR, RRType::SRV, RRType::CNAME, RRType::SOA, 16};
  // Each string gets one digit per entry of types, in order. "1111110" and "1110110" differ only
  // in the fourth, SRV; type 16 is unsupported in both.
  std::string on;
  std::string off;
  for (int type : types) {
    on += stub->supportedType(type) ? '1' : '0';
  }
  stub->setDnsSrvEnabled(false);
  EXPECT_TRUE(stub->dnsSrvEnabled());  // only once the stack thread ran it
  stub->process();
  EXPECT_FALSE(stub->dnsSrvEnabled());
  for (int type : types) {
    off += stub->supportedType(type) ? '1' : '0';
  }
  EXPECT_EQ(on, "1111110");
  EXPECT_EQ(off, "1110110");
  // dnsmasq holds this record, so the status comes from the switch and not from a missing name.
  EXPECT_EQ(lookupOne(*stub, "_sip._udp.example.test", RRType::SRV).status,
            DnsQueryResult::NotSupported);

  DnsStub::Config hostsOnly;
  hostsOnly.hostsFileOnly = true;
  DnsStub filesOnly({}, hostsOnly, nullptr, pollGrp);
  std::string onlyA;
  for (int type : types) {
    onlyA += filesOnly.supportedType(type) ? '1' : '0';
  }
  EXPECT_EQ(onlyA, "1000000");
  // dnsmasq knows this name too, but in this mode only the hosts file counts, so it is not found.
  EXPECT_EQ(lookupOne(filesOnly, "sip1.example.test", RRType::A).status, DnsQueryResult::NotFound);
}

TEST_F(DnsStubTest, ReloadWithServersSwitchesClearsCacheAndNotifies) {
  test::LogCapture log;
  FakeDnsServer fake([](const Bytes& query) {
    return DnsReplyBuilder(query).a("sip1.example.test", "127.0.0.99", 600).bytes();
  });
  auto stub = makeStub({loopbackServer(fake.port())});
  EXPECT_EQ(describe(lookupOne(*stub, "sip1.example.test", RRType::A)),
            "0 | sip1.example.test A 127.0.0.99 ttl=600");
  EXPECT_EQ(stub->cacheSize(), 1u);

  CountingHandler handler;
  stub->reloadDnsServers(&handler, {loopbackServer(server->port())});
  stub->process();
  EXPECT_EQ(handler.count, 1);
  EXPECT_TRUE(log.contains("doReloadDnsServers changed:1"));
  EXPECT_EQ(stub->cacheSize(), 0u);
  EXPECT_EQ(describe(lookupOne(*stub, "sip1.example.test", RRType::A)),
            "0 | sip1.example.test A 127.0.0.11 ttl=60");

  // A list the resolver refuses keeps the servers and records in use.
  stub->reloadDnsServers(nullptr, {DnsNameServer()});
  stub->process();
  EXPECT_EQ(stub->currentNameServers().size(), 1u);
  EXPECT_EQ(stub->currentNameServers().front(), loopbackServer(server->port()));
  // The one entry is the record fetched from dnsmasq after the switch.
  EXPECT_EQ(stub->cacheSize(), 1u);
}

TEST_F(DnsStubTest, UnusableGivenServersLeaveTheSystemOnes) {
  // mkstemp writes the unique name over the X's, so this must be a writable array.
  char path[] = "/tmp/velto-resolv-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // stub reads it.
  std::ofstream(path) << "nameserver 127.0.0.4\n";
  DnsStub::Config config;
  config.resolvConfPath = path;
  // What the stack makes of server texts that are no addresses.
  DnsStub stub({DnsNameServer::fromV4(in_addr{}), DnsNameServer::fromV6(in6addr_any)}, config,
               nullptr, pollGrp);
  in_addr four{};
  ::inet_pton(AF_INET, "127.0.0.4", &four);
  ASSERT_EQ(stub.currentNameServers().size(), 1u);
  EXPECT_EQ(stub.currentNameServers().front(), DnsNameServer::fromV4(four, 53));
  std::remove(path);
}

TEST_F(DnsStubTest, ReloadFromSystemConfigurationOnlyWhenItChanged) {
  char path[] = "/tmp/velto-resolv-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << "nameserver 127.0.0.2\n";

  test::LogCapture log;
  DnsStub::Config config;
  config.resolvConfPath = path;
  DnsStub stub({}, config, nullptr, pollGrp);
  ASSERT_EQ(stub.currentNameServers().size(), 1u);

  CountingHandler handler;
  // An empty list asks for the configuration file to be read again. It is unchanged here, yet the
  // handler is still notified.
  stub.reloadDnsServers(&handler, {});
  stub.process();
  EXPECT_EQ(handler.count, 1);
  EXPECT_TRUE(log.contains("doReloadDnsServers changed:0"));
  EXPECT_TRUE(log.contains(" No changes in DNS server list"));

  // Opening the stream truncates the file, so the new address replaces the old one.
  std::ofstream(path) << "nameserver 127.0.0.3\n";
  stub.reloadDnsServers(&handler, {});
  stub.process();
  EXPECT_EQ(handler.count, 2);
  EXPECT_TRUE(log.contains("doReloadDnsServers changed:1"));
  EXPECT_TRUE(log.contains(" DNS server list changed"));
  in_addr three{};
  ::inet_pton(AF_INET, "127.0.0.3", &three);
  ASSERT_EQ(stub.currentNameServers().size(), 1u);
  EXPECT_EQ(stub.currentNameServers().front(), DnsNameServer::fromV4(three, 53));
  std::remove(path);
}

TEST_F(DnsStubTest, QueriesPendingAtReloadFailAtOnce) {
  FakeDnsServer silent([](const Bytes&) { return Bytes(); });
  // A time-out far beyond the wait below: only the reload can end the query.
  auto stub = makeStub({loopbackServer(silent.port())}, 30000);
  RecordingQueryHandler handler;
  stub->lookup("sip1.example.test", RRType::A, &handler);
  // Waits until the server has received the query, so that it is really outstanding when the
  // reload comes.
  test::pumpUntil(pollGrp, *stub, [&] { return silent.queries() > 0; });
  ASSERT_TRUE(handler.results.empty());

  stub->reloadDnsServers(nullptr, {loopbackServer(server->port())});
  test::pumpUntil(
      pollGrp, *stub, [&] { return !handler.results.empty(); }, 2000);
  ASSERT_EQ(handler.results.size(), 1u);
  // The pending query ends with one failure through its handler and is not carried over to the new
  // server; the lookup below shows that the stub still works.
  EXPECT_EQ(handler.results.front().status, DnsQueryResult::Failed);
  EXPECT_EQ(lookupOne(*stub, "sip1.example.test", RRType::A).records.size(), 1u);
}

}  // namespace
}  // namespace resip
