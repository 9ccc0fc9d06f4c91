/*
 * Pins down the Tuple value type, which holds an address, port, transport type and routing keys,
 * along with the names and classes of transport types. The cases cover parsing and printing, which
 * fields count for equality and hashing, the looser orderings used as map keys, and use of the
 * stored address in socket calls.
 */
#include "stack/Tuple.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <unordered_set>

namespace resip {
namespace {

// One address and what is expected of it; name becomes the suffix of the generated test.
struct TextCase {
  const char* name;
  const char* text;
  IpVersion version;
  const char* presentation;
  bool any;
  bool loopback;
};

class TupleTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TupleTextTest, ParsesAndPrintsTheAddress) {
  const TextCase& c = GetParam();
  const Tuple tuple(c.text, 5060, c.version, UDP);
  EXPECT_EQ(tuple.ipVersion(), c.version);
  EXPECT_EQ(tuple.presentationFormat(), Data(c.presentation));
  EXPECT_EQ(tuple.getPort(), 5060);
  EXPECT_EQ(tuple.isAnyInterface(), c.any);
  EXPECT_EQ(tuple.isLoopback(), c.loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TupleTextTest,
    ::testing::Values(TextCase{"V4Loopback", "127.0.0.1", V4, "127.0.0.1", false, true},
                      TextCase{"V4Any", "0.0.0.0", V4, "0.0.0.0", true, false},
                      TextCase{"V6Loopback", "::1", V6, "::1", false, true},
                      TextCase{"V6Bracketed", "[::1]", V6, "::1", false, true},
                      TextCase{"V6Any", "::", V6, "::", true, false},
                      TextCase{"V4MappedShownAsV4", "::ffff:192.0.2.7", V6, "192.0.2.7", false,
                               false},
                      TextCase{"GarbageGivesAnyOfVersion", "not-an-ip", V6, "::", true, false}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(TupleTest, EqualityIgnoresKeysAndDomainButNotPortOrType) {
  Tuple a("127.0.0.1", 5060, V4, TCP, "example.com");
  Tuple b("127.0.0.1", 5060, V4, TCP);
  // Only b gets keys and only a has a domain, so equality and equal hashes show that neither field
  // takes part. Equal tuples must hash alike for unordered containers to work.
  b.setFlowKey(9);
  b.setTransportKey(51);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, Tuple("127.0.0.1", 5061, V4, TCP));
  EXPECT_NE(a, Tuple("127.0.0.1", 5060, V4, UDP));
  EXPECT_NE(a, Tuple("::1", 5060, V6, TCP));
}

TEST(TupleTest, OrderingsGiveConsistentMapKeys) {
  const Tuple v4a("127.0.0.1", 5060, V4, UDP);
  const Tuple v4b("127.0.0.2", 5060, V4, UDP);
  const Tuple v4aOtherPort("127.0.0.1", 6000, V4, UDP);
  // Which of the two sorts first is left open; a map needs only that different tuples are ordered
  // and that none is less than itself.
  EXPECT_TRUE(v4a < v4b || v4b < v4a);
  EXPECT_FALSE(v4a < v4a);

  // Under this ordering port 6000 finds the entry stored for port 5060, but another address does
  // not.
  std::map<Tuple, int, Tuple::AnyPortCompare> anyPort;
  anyPort[v4a] = 1;
  EXPECT_EQ(anyPort.count(v4aOtherPort), 1u);
  EXPECT_EQ(anyPort.count(v4b), 0u);

  std::map<Tuple, int, Tuple::AnyInterfaceCompare> anyInterface;
  anyInterface[v4a] = 1;
  EXPECT_EQ(anyInterface.count(v4b), 1u);
  EXPECT_EQ(anyInterface.count(v4aOtherPort), 0u);

  // The third element equals the first, so the set keeps two.
  std::unordered_set<Tuple> set{v4a, v4b, Tuple("127.0.0.1", 5060, V4, UDP)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(TupleTest, SockaddrRoundTripsThroughAKernelSocket) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    Tuple local(address, 0, UDP);
    // The family comes from the tuple itself, so one loop body serves IPv4 and IPv6.
    const Socket fd = socket(local.getSockaddr().sa_family, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(fd, &local.getSockaddr(), local.length()), 0) << address;
    Tuple bound;
    // getsockname reads this as the room available and writes back the length used; the IPv6 size
    // is large enough for both families.
    socklen_t length = sizeof(sockaddr_in6);
    ASSERT_EQ(getsockname(fd, &bound.getMutableSockaddr(), &length), 0);
    // The kernel fills in only the address and port, so the type has to be set by hand before the
    // comparison.
    bound.setType(UDP);
    close(fd);
    EXPECT_NE(bound.getPort(), 0);
    EXPECT_EQ(bound.presentationFormat(), Data(address));
    // local was bound with port 0 and still holds it; it can equal bound only after taking the
    // port the kernel chose.
    local.setPort(bound.getPort());
    EXPECT_EQ(local, bound);
  }
}

TEST(TupleTest, PrintsVersionAddressTypeAndKeys) {
  Tuple tuple("::1", 5061, V6, TLS, "example.com");
  tuple.setFlowKey(7);
  tuple.setTransportKey(51);
  std::ostringstream text;
  text << tuple;
  EXPECT_EQ(text.str(), "[ V6 [::1]:5061 TLS target domain=example.com flow=7 transport=51 ]");
}

TEST(TransportTypeTest, NamesRoundTripAndClassify) {
  // The numeric values are fixed here, so reordering the enum makes this test fail.
  EXPECT_EQ(TLS, 1);
  EXPECT_EQ(TCP, 2);
  EXPECT_EQ(UDP, 3);
  for (TransportType type : {TLS, TCP, UDP, DTLS, WS, WSS}) {
    EXPECT_EQ(toTransportType(toData(type)), type);
    EXPECT_EQ(toTransportType(toDataLower(type)), type);
  }
  EXPECT_EQ(toTransportType("bogus"), UNKNOWN_TRANSPORT);
  // A value outside the enum must still print as a name, just as an unknown name maps to
  // UNKNOWN_TRANSPORT.
  EXPECT_EQ(toData(static_cast<TransportType>(42)), Data("UNKNOWN_TRANSPORT"));
  EXPECT_TRUE(isReliable(TCP));
  EXPECT_TRUE(isReliable(TLS));
  EXPECT_FALSE(isReliable(UDP));
  EXPECT_TRUE(isSecure(TLS));
  EXPECT_FALSE(isSecure(TCP));
}

}  // namespace
}  // namespace resip
