/*
 * Resolves SIP URIs against real dnsmasq servers and checks which targets come out, and in which
 * order. A lookup goes from DnsInterface through DnsStub, whose poll group the tests must pump;
 * while a result is Pending nothing moves on without that. The first fixture compares target
 * lists, blacklisting and early destruction, the second sends OPTIONS to the targets as a client
 * failing over would. The last tests fix the order of SRV records, first with scripted draws and
 * then by counting orders over many lookups with the stack's own draw.
 */
#include "stack/DnsResult.hxx"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resiprocate/rutil/dns/DnsStubDriver.hxx"
#include "resiprocate/rutil/dns/DnsTestServers.hxx"
#include "rutil/dns/DnsStub.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/DnsResultSink.hxx"
#include "stack/Uri.hxx"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace resip {
namespace {

using Targets = std::vector<std::string>;

// Gives one line per target for comparison, with brackets around IPv6 addresses so that the port
// stays readable, as in "UDP [::13]:5072".
std::string describe(const Tuple& tuple) {
  const Data address = tuple.presentationFormat();
  std::string text = toData(tuple.getType()).toString() + " ";
  text += tuple.ipVersion() == V6 ? "[" + address.toString() + "]" : address.toString();
  return text + ":" + std::to_string(tuple.getPort());
}

// The number of calls shows whether a result reported back at all, and drain uses it to notice
// progress.
class CountingSink : public DnsResultSink {
 public:
  void handle(DnsResult*) override { ++calls; }
  int calls = 0;
};

class DnsResultTest : public ::testing::Test {
 protected:
  // One dnsmasq serves the whole suite, as the tests only read its records. The --local entries
  // make it answer for these domains itself, so an unknown name such as nothing.example.test gets
  // a negative answer instead of being forwarded.
  static void SetUpTestSuite() {
    server = new test::Dnsmasq({
        "--local=/example.test/",
        "--local=/secure.test/",
        "--host-record=example.test,127.0.0.10",
        "--host-record=a.example.test,127.0.0.11",
        "--host-record=b.example.test,127.0.0.12",
        "--host-record=c.example.test,127.0.0.13,::13",
        "--host-record=d.example.test,127.0.0.14",
        "--naptr-record=example.test,20,50,s,SIP+D2U,,_sip._udp.example.test",
        "--naptr-record=example.test,10,50,s,SIP+D2T,,_sip._tcp.example.test",
        "--naptr-record=example.test,5,50,s,SIP+D2X,,_sip._x.example.test",
        "--srv-host=_sip._tcp.example.test,b.example.test,5071,20,10",
        "--srv-host=_sip._tcp.example.test,a.example.test,5070,10,10",
        "--srv-host=_sip._udp.example.test,c.example.test,5072,10,10",
        "--srv-host=_sips._tcp.secure.test,d.example.test,5081,10,10",
    });
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a stub
    // that was never built.
    ASSERT_TRUE(server->running());
    DnsStub::Config config;
    // A single try of half a second keeps a lookup that gets no answer short.
    config.timeoutMs = 500;
    config.tries = 1;
    stub = std::make_unique<DnsStub>(DnsStub::NameserverList{test::loopbackServer(server->port())},
                                     config, nullptr, pollGrp);
    dns = std::make_unique<DnsInterface>(*stub);
    // TLS is offered on IPv4 alone, while UDP and TCP get both versions. The expected lists depend
    // on it: c.example.test has two addresses but yields one TLS target, and
    // sip:[::1];transport=tls yields none.
    for (TransportType type : {UDP, TCP, TLS}) {
      dns->addTransportType(type, V4);
    }
    dns->addTransportType(UDP, V6);
    dns->addTransportType(TCP, V6);
  }

  void pumpUntil(const std::function<bool()>& done) { test::pumpUntil(pollGrp, *stub, done); }

  // The next targets of result, at most limit, as a transaction failing over
  // would see them; "stuck" when a pending result never reports back.
  Targets drain(DnsResult* result, size_t limit = 100) {
    Targets targets;
    while (targets.size() < limit) {
      const DnsResult::Type type = result->available();
      if (type == DnsResult::Available) {
        targets.push_back(describe(result->next()));
      } else if (type == DnsResult::Pending) {
        // The count is noted before pumping, so any later call is seen as progress. The loop then
        // asks available() again, because a report doesn't say whether a target was found. If the
        // pump gives up without a call, "stuck" ends up in the list and fails the comparison.
        const int before = sink.calls;
        pumpUntil([&] { return sink.calls > before; });
        if (sink.calls == before) {
          targets.push_back("stuck");
          break;
        }
      } else {
        break;
      }
    }
    return targets;
  }

  // The caller must end the result with destroy(), whether or not the lookup has finished.
  DnsResult* start(const char* uri) {
    DnsResult* result = dns->createDnsResult(&sink);
    dns->lookup(result, Uri(uri));
    return result;
  }

  Targets resolve(const char* uri, size_t limit = 100) {
    DnsResult* result = start(uri);
    Targets targets = drain(result, limit);
    result->destroy();
    return targets;
  }

  static test::Dnsmasq* server;
  // Members go in reverse order, so dns ends before the stub it was built on and the stub before
  // the poll group, unless a test resets the stub sooner.
  FdPollGrp pollGrp;
  std::unique_ptr<DnsStub> stub;
  std::unique_ptr<DnsInterface> dns;
  CountingSink sink;
};

test::Dnsmasq* DnsResultTest::server = nullptr;

struct ResolveCase {
  const char* uri;
  Targets targets;
};

// For sip:example.test the NAPTR record of order 5 names a service that is not supported and is
// passed over. Order 10 (TCP) then comes before order 20 (UDP), and within TCP the SRV priority 10
// of a.example.test beats the 20 of b.example.test, although b is listed first. A port in the URI
// skips SRV, so a.example.test:5080 goes straight to its address over UDP, and maddr replaces the
// host.
TEST_F(DnsResultTest, TargetsFollowNaptrSrvAndAddressOrder) {
  const ResolveCase cases[] = {
      {"sip:example.test",
       {"TCP 127.0.0.11:5070", "TCP 127.0.0.12:5071", "UDP 127.0.0.13:5072", "UDP [::13]:5072"}},
      {"sip:example.test;transport=udp", {"UDP 127.0.0.13:5072", "UDP [::13]:5072"}},
      {"sip:a.example.test:5080", {"UDP 127.0.0.11:5080"}},
      {"sip:a.example.test;transport=tcp", {"TCP 127.0.0.11:5060"}},
      {"sips:secure.test", {"TLS 127.0.0.14:5081"}},
      {"sips:a.example.test", {"TLS 127.0.0.11:5061"}},
      {"sip:c.example.test;transport=tls", {"TLS 127.0.0.13:5061"}},
      {"sip:127.0.0.5", {"UDP 127.0.0.5:5060"}},
      {"sips:127.0.0.5", {"TLS 127.0.0.5:5061"}},
      {"sip:[::1]:5070;transport=tcp", {"TCP [::1]:5070"}},
      {"sip:[::1];transport=tls", {}},
      {"sip:bob@example.test;maddr=127.0.0.9", {"UDP 127.0.0.9:5060"}},
      {"sip:nothing.example.test", {}},
      {"sip:example.test;transport=foo", {}},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(resolve(c.uri), c.targets) << c.uri;
  }
}

TEST_F(DnsResultTest, WithSrvOffTargetsResolveToAddressesOnDefaultPorts) {
  stub->setDnsSrvEnabled(false);
  stub->process();
  const ResolveCase cases[] = {
      {"sip:example.test", {"UDP 127.0.0.10:5060"}},
      {"sip:a.example.test;transport=tcp", {"TCP 127.0.0.11:5060"}},
      {"sips:d.example.test", {"TLS 127.0.0.14:5061"}},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(resolve(c.uri), c.targets) << c.uri;
  }
}

TEST_F(DnsResultTest, NumericTargetIsAvailableAtOnceWithoutTellingTheSink) {
  DnsResult* result = start("sip:127.0.0.7:5090;transport=tcp");
  // No pumping comes before this check: a numeric host needs no query, so the target is there when
  // lookup returns and the sink is never called.
  ASSERT_EQ(result->available(), DnsResult::Available);
  EXPECT_EQ(describe(result->next()), "TCP 127.0.0.7:5090");
  EXPECT_EQ(result->available(), DnsResult::Finished);
  EXPECT_EQ(sink.calls, 0);
  result->destroy();
}

TEST_F(DnsResultTest, BlacklistedTargetsAreSkippedUntilTheyExpire) {
  DnsResult* first = start("sip:example.test");
  EXPECT_EQ(drain(first, 1), Targets{"TCP 127.0.0.11:5070"});
  // The two TCP targets are blacklisted for different times: a.example.test for the default
  // period, b.example.test for 300 ms.
  first->blacklistLast();
  EXPECT_EQ(drain(first, 1), Targets{"TCP 127.0.0.12:5071"});
  first->blacklistLast(300);
  first->destroy();

  // Another transaction to the same domain starts past the failed target.
  EXPECT_EQ(resolve("sip:example.test", 2), (Targets{"UDP 127.0.0.13:5072", "UDP [::13]:5072"}));
  // After 350 ms the 300 ms entry has run out and b.example.test leads again, while a.example.test
  // is still skipped. The lookup above has to finish within those 300 ms to see both as blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(resolve("sip:example.test", 2),
            (Targets{"TCP 127.0.0.12:5071", "UDP 127.0.0.13:5072"}));
}

TEST_F(DnsResultTest, DestroyWhileLookingUpWaitsForTheAnswerAndTellsNobody) {
  // A sink of its own, so that a call for the destroyed result can't be confused with the calls
  // resolve waits for.
  CountingSink quiet;
  DnsResult* result = dns->createDnsResult(&quiet);
  dns->lookup(result, Uri("sip:example.test"));
  ASSERT_EQ(result->available(), DnsResult::Pending);
  result->destroy();
  // A later lookup of the same name is answered after the destroyed one.
  EXPECT_EQ(resolve("sip:a.example.test;transport=tcp"), Targets{"TCP 127.0.0.11:5060"});
  EXPECT_EQ(quiet.calls, 0);
}

TEST_F(DnsResultTest, StubShutdownEndsWaitingResults) {
  DnsResult* waiting = start("sip:example.test");
  CountingSink quiet;
  DnsResult* abandoned = dns->createDnsResult(&quiet);
  dns->lookup(abandoned, Uri("sip:example.test"));
  abandoned->destroy();
  ASSERT_EQ(waiting->available(), DnsResult::Pending);

  // Ending the stub answers the open lookups: the waiting result tells its sink once, and the one
  // already destroyed stays silent. The waiting result still has to be destroyed by its owner.
  stub.reset();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(quiet.calls, 0);
  waiting->destroy();
}

// A client that walks a result's targets the way a failing-over transaction
// does: an OPTIONS to each target; no answer within the wait, or a 503
// without Retry-After, blacklists the target and moves on.
class DnsResultFailoverTest : public ::testing::Test {
 protected:
  // Resolves uri against a dnsmasq holding records and returns, per target
  // tried, its port and the status it answered ("-" for silence).
  std::vector<std::string> tryTargets(const std::vector<std::string>& records) {
    test::Dnsmasq server(records);
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(server.running());
    DnsStub stub({test::loopbackServer(server.port())}, DnsStub::Config(), nullptr, pollGrp);
    DnsInterface dns(stub);
    dns.addTransportType(UDP, V4);
    CountingSink sink;
    DnsResult* result = dns.createDnsResult(&sink);
    dns.lookup(result, Uri("sip:fo.test;transport=udp"));

    std::vector<std::string> tried;
    // Five attempts are more than the two targets of srvRecords, so the loop normally ends with an
    // answer or with no target left, and the limit merely stops an endless walk.
    for (int attempt = 0; attempt < 5; ++attempt) {
      test::pumpUntil(pollGrp, stub, [&] { return result->available() != DnsResult::Pending; });
      if (result->available() != DnsResult::Available) {
        break;
      }
      const Tuple target = result->next();
      const int status = sendOptions(target, attempt);
      tried.push_back(std::to_string(target.getPort()) + ":" +
                      (status == 0 ? "-" : std::to_string(status)));
      // Any status other than 503 is a final answer and ends the walk without blacklisting.
      // Silence (0) and 503 fall through to the next target.
      if (status != 0 && status != 503) {
        break;
      }
      result->blacklistLast();
    }
    result->destroy();
    return tried;
  }

  // The status code of the answer, 0 when none came within 500 ms.
  static int sendOptions(const Tuple& target, int attempt) {
    // A new socket and port for each attempt keep a late answer from an earlier target from being
    // read as the answer of this one.
    const int fd = test::bindLoopback(SOCK_DGRAM, 0);
    // The branch also serves as From tag and Call-ID; process id and attempt number keep the
    // requests of one walk apart.
    const std::string branch =
        "z9hG4bK-dns-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const std::string request =
        "OPTIONS sip:fo.test SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" +
        std::to_string(test::boundPort(fd)) + ";branch=" + branch +
        ";rport\r\n"
        "Max-Forwards: 70\r\n"
        "From: <sip:dns@127.0.0.1>;tag=" +
        branch +
        "\r\n"
        "To: <sip:fo.test>\r\n"
        "Call-ID: " +
        branch +
        "@127.0.0.1\r\n"
        "CSeq: 1 OPTIONS\r\n"
        "Content-Length: 0\r\n\r\n";
    ::sendto(fd, request.data(), request.size(), 0, &target.getSockaddr(), target.length());
    pollfd entry{fd, POLLIN, 0};
    int status = 0;
    char buffer[2048];
    if (::poll(&entry, 1, 500) > 0) {
      const ssize_t length = ::recv(fd, buffer, sizeof(buffer) - 1, 0);
      // The length check keeps both fixed reads, 8 bytes of version and 3 digits of status, inside
      // what was received. "SIP/2.0 503 ..." gives 503; anything else leaves the status at 0, the
      // same as silence.
      if (length > 12 && std::string(buffer, 8) == "SIP/2.0 ") {
        status = std::atoi(std::string(buffer + 8, 3).c_str());
      }
    }
    ::close(fd);
    return status;
  }

  // SIPp running the scenario (under tests/data/dns) on a free UDP port.
  static test_support::PortPeer startSipp(const char* scenario) {
    test_support::PortPeer sipp =
        test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/dns/" + scenario, "u1");
    EXPECT_TRUE(sipp) << scenario;
    return sipp;
  }

  // The first port has priority 10 and the second 20, so the order of the targets is fixed and no
  // weighted draw takes part. Both hosts share one address, which is why tryTargets reports ports.
  static std::vector<std::string> srvRecords(int first, int second) {
    return {"--local=/fo.test/", "--host-record=one.fo.test,127.0.0.1",
            "--host-record=two.fo.test,127.0.0.1",
            "--srv-host=_sip._udp.fo.test,one.fo.test," + std::to_string(first) + ",10,10",
            "--srv-host=_sip._udp.fo.test,two.fo.test," + std::to_string(second) + ",20,10"};
  }

  FdPollGrp pollGrp;
};

TEST_F(DnsResultFailoverTest, SilentFirstTargetGivesWayToTheSecond) {
  const auto sipp = startSipp("options_ok.xml");
  const int second = sipp.port;
  test_support::QuietPort quiet(test_support::PortUse::Udp);
  // Nothing answers on this port, so the walk waits out the 500 ms and notes "-" before it turns
  // to the second target.
  const int silent = quiet.port();
  EXPECT_EQ(
      tryTargets(srvRecords(silent, second)),
      (std::vector<std::string>{std::to_string(silent) + ":-", std::to_string(second) + ":200"}));
}

TEST_F(DnsResultFailoverTest, UnavailableFirstTargetGivesWayToTheSecond) {
  const auto unavailable = startSipp("options_unavailable.xml");
  const int first = unavailable.port;
  const auto sipp = startSipp("options_ok.xml");
  const int second = sipp.port;
  EXPECT_EQ(
      tryTargets(srvRecords(first, second)),
      (std::vector<std::string>{std::to_string(first) + ":503", std::to_string(second) + ":200"}));
}

std::shared_ptr<const DnsResourceRecord> srv(const char* target, int priority, int weight) {
  return std::make_shared<DnsSrvRecord>("_sip._udp.w.test", 60, priority, weight, 5060, target);
}

// Joins the ordered targets into one word, so that "pxyz" means p was placed first. The caller
// supplies the draw, which makes the order predictable.
std::string order(const DnsRecords& records, const std::function<int(int)>& random) {
  std::string text;
  for (const DnsSrvRecord* record : DnsResult::orderSrvRecords(records, random)) {
    text += record->target().toString();
  }
  return text;
}

TEST(DnsResultSrvOrderTest, PriorityFirstThenWeightedDraw) {
  // p leads by its priority of 5, whatever the draw. For the others weight 0 goes to the front,
  // giving running sums x 0, y 10, z 40. A draw of 0 takes x; 40 takes z, and so does 20. With z
  // gone the total is 10, and half of it, 5, passes x and takes y.
  const DnsRecords records = {srv("y", 10, 10), srv("x", 10, 0), srv("z", 10, 30), srv("p", 5, 0)};
  EXPECT_EQ(order(records, [](int) { return 0; }), "pxyz");
  EXPECT_EQ(order(records, [](int total) { return total; }), "pzyx");
  EXPECT_EQ(order(records, [](int total) { return total / 2; }), "pzyx");
}

// Each record taken by the draw RFC 2782 describes: a uniform number in
// 0..total over the weights of the records not yet ordered, and the first
// record (weight 0 ones at the front) whose running sum reaches it.
TEST(DnsResultSrvOrderTest, EachDrawTakesTheFirstRecordWhoseRunningSumReachesIt) {
  // z has weight 0 but is not listed first, so the cases also show that it is moved to the front
  // before the sums are made: z 0, t 10, n 100.
  const DnsRecords records = {srv("t", 10, 10), srv("z", 10, 0), srv("n", 10, 90)};
  struct Case {
    std::vector<int> draws;
    const char* order;
    std::vector<int> totals;  // what each draw was asked for
  } cases[] = {
      {{0, 0, 0}, "ztn", {100, 100, 90}},  {{1, 0, 0}, "tzn", {100, 90, 90}},
      {{10, 1, 0}, "tnz", {100, 90, 0}},   {{11, 0, 0}, "nzt", {100, 10, 10}},
      {{100, 10, 0}, "ntz", {100, 10, 0}},
  };
  // Take the draws 1, 0, 0: 1 lies above z's sum of 0 and within t's 10, so t goes first. The rest
  // is z and n with total 90, where 0 takes z, and n is left with total 90. Even the last record
  // costs a draw, so three totals are expected, and a fourth draw would make at() throw.
  for (const Case& c : cases) {
    std::vector<int> totals;
    size_t next = 0;
    EXPECT_EQ(order(records,
                    [&](int total) {
                      totals.push_back(total);
                      return c.draws.at(next++);
                    }),
              c.order);
    EXPECT_EQ(totals, c.totals) << c.order;
  }
}

// The smallest and largest count of a binomial(n, p) variable outside of
// which it falls with a probability below 1e-9 on either side: a fair draw
// fails a check about once in a billion runs.
std::pair<int, int> binomialBounds(int n, double p) {
  // Worked in logarithms because the factorials of n = 5000 overflow a double. p must lie strictly
  // between 0 and 1, or a logarithm becomes infinite.
  const auto probability = [&](int k) {
    return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                    k * std::log(p) + (n - k) * std::log1p(-p));
  };
  constexpr double kTail = 1e-9;
  int low = 0;
  // Stops at the first count whose cumulated probability reaches the tail, so smaller counts
  // together stay below 1e-9. For a rare order low can remain 0: with n = 5000 and p near 0.0011 a
  // count of zero still has a chance of about 0.004.
  for (double tail = probability(0); tail < kTail; tail += probability(low)) {
    ++low;
  }
  int high = n;
  // The same sum taken from n downwards, so the counts above high together stay below the tail.
  for (double tail = probability(n); tail < kTail; tail += probability(high)) {
    --high;
  }
  return {low, high};
}

// SRV records of weight 0, 10 and 90 at one priority, ordered by the
// stack's own draw over many lookups. RFC 2782 gives weight 0 "a very small
// chance" while others weigh more: first once in 101 draws (the draw 0),
// and after another record only when the draw over the rest is 0 again.
TEST(DnsResultSrvDrawTest, OrdersFollowTheWeightsAtTheRatesTheDrawFixes) {
  // The local TTL of an hour outlasts the run, so a cached answer stays valid through all the
  // lookups.
  test::Dnsmasq server({
      "--local=/w.test/",
      "--local-ttl=3600",
      "--host-record=z.w.test,127.0.0.20",
      "--host-record=t.w.test,127.0.0.21",
      "--host-record=n.w.test,127.0.0.22",
      "--srv-host=_sip._udp.w.test,z.w.test,5060,10,0",
      "--srv-host=_sip._udp.w.test,t.w.test,5060,10,10",
      "--srv-host=_sip._udp.w.test,n.w.test,5060,10,90",
  });
  ASSERT_TRUE(server.running());
  FdPollGrp pollGrp;
  DnsStub stub({test::loopbackServer(server.port())}, DnsStub::Config(), nullptr, pollGrp);
  DnsInterface dns(stub);
  dns.addTransportType(UDP, V4);
  CountingSink sink;

  const std::map<std::string, char> hostLetter = {
      {"127.0.0.20", 'z'}, {"127.0.0.21", 't'}, {"127.0.0.22", 'n'}};
  constexpr int kLookups = 5000;
  std::map<std::string, int> orders;
  for (int i = 0; i < kLookups; ++i) {
    DnsResult* result = dns.createDnsResult(&sink);
    dns.lookup(result, Uri("sip:w.test;transport=udp"));
    std::string order;
    for (;;) {
      test::pumpUntil(pollGrp, stub, [&] { return result->available() != DnsResult::Pending; });
      if (result->available() != DnsResult::Available) {
        break;
      }
      // Each host has one address and UDP over IPv4 is the single transport type, so a lookup
      // should spell three letters, one per SRV record.
      order += hostLetter.at(result->next().presentationFormat().toString());
    }
    result->destroy();
    // Both orders that begin with z share one entry, since z leads in about 1 of 101 lookups.
    // rfind with position 0 tests the start of the string; an empty order would get an entry of
    // its own and upset the size check at the end.
    ++orders[order.rfind('z', 0) == 0 ? "z.." : order];
  }

  // Of the 101 equally likely first draws 0 takes z, 1 to 10 take t and 11 to 100 take n. After t
  // the rest weighs 90, so z follows on 1 of 91 draws; after n it weighs 10, so z follows on 1 of
  // 11. The shares add up to 1, and for nzt about 405 of 5000 lookups are expected.
  const std::map<std::string, double> shares = {
      {"z..", 1.0 / 101},           {"tzn", 10.0 / 101 * 1 / 91},  {"tnz", 10.0 / 101 * 90 / 91},
      {"nzt", 90.0 / 101 * 1 / 11}, {"ntz", 90.0 / 101 * 10 / 11},
  };
  for (const auto& [order, share] : shares) {
    const auto [low, high] = binomialBounds(kLookups, share);
    EXPECT_GE(orders[order], low) << order;
    EXPECT_LE(orders[order], high) << order;
  }
  // Indexing in the loop above has added an entry for each expected order, even one that never
  // occurred. A different size therefore means that some lookup gave an order outside the table.
  EXPECT_EQ(orders.size(), shares.size());
}

}  // namespace
}  // namespace resip
