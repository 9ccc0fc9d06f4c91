/*
 * Checks the address helpers on fixed texts and the interface look-ups on real interfaces.
 * Parsing, canonical forms and conversions need no network. The look-ups run once on the host,
 * where only the absence of loopback can be checked, and once in a private network namespace whose
 * interfaces are set up by ip commands, so that exact results can be expected. That last test
 * gathers its results inside the namespace and compares them outside, and it is skipped where no
 * namespace can be had.
 */
#include "rutil/DnsUtil.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/NetNamespace.h"

namespace resip {
namespace {

using Entry = std::pair<std::string, std::string>;

// The system's interface order depends on creation order; compare sorted.
std::multiset<Entry> sorted(const DnsUtil::InterfaceList& list) {
  // A multiset keeps duplicates, so an address listed twice does not compare equal to one listed
  // once.
  std::multiset<Entry> entries;
  for (const auto& entry : list) {
    entries.emplace(entry.first.c_str(), entry.second.c_str());
  }
  return entries;
}

TEST(DnsUtilTest, RecognisesAddressTexts) {
  struct Case {
    const char* text;
    bool v4;
    bool v6;
  };
  // The whole text has to be a bare address. A leading zero, a trailing blank, brackets or a zone
  // such as %eth0 make it fail, and an IPv6 text with an embedded IPv4 address counts as IPv6
  // only.
  const Case cases[] = {
      {"127.0.0.1", true, false},
      {"255.255.255.255", true, false},
      {"256.0.0.1", false, false},
      {"1.2.3", false, false},
      {"01.2.3.4", false, false},
      {"1.2.3.4 ", false, false},
      {"::1", false, true},
      {"fe80::1", false, true},
      {"2001:DB8::a:1", false, true},
      {"::ffff:1.2.3.4", false, true},
      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},
      {"", false, false},
      {"example.com", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsUtil::isIpV4Address(c.text), c.v4) << c.text;
    EXPECT_EQ(DnsUtil::isIpV6Address(c.text), c.v6) << c.text;
    EXPECT_EQ(DnsUtil::isIpAddress(c.text), c.v4 || c.v6) << c.text;
  }
  // Nine bytes with a NUL inside: a check that ended at the NUL would see a valid 1.2.3.4. The
  // literal is in two parts because "\05" would be read as a single octal escape.
  EXPECT_FALSE(
      DnsUtil::isIpV4Address(Data("1.2.3.4\0"
                                  "5",
                                  9)));
}

TEST(DnsUtilTest, CanonicalizesIpV6Texts) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Canonical text is lower case, drops leading zeros and shortens one run of zero groups. With
  // two runs of equal length, as in 2001:db8:0:0:1:0:0:1, the first is shortened. Anything that is
  // not IPv6 gives an empty result, a plain IPv4 address included.
  const Case cases[] = {
      {"0:0:0:0:0:0:0:1", "::1"},
      {"FE80:0000::0001", "fe80::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"1.2.3.4", ""},
      {"not an address", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsUtil::canonicalizeIpV6Address(c.text), c.canonical) << c.text;
  }
}

TEST(DnsUtilTest, ConvertsBetweenTextAndBinaryForms) {
  in_addr v4{};
  ASSERT_EQ(DnsUtil::inet_pton("192.0.2.33", v4), 1);
  EXPECT_EQ(DnsUtil::inet_ntop(v4), "192.0.2.33");
  // Text of the other family is refused with 0, the standard inet_pton result for text that does
  // not parse.
  EXPECT_EQ(DnsUtil::inet_pton("::1", v4), 0);
  // These cover octets of one, two and three digits and zeros at both ends and inside, where a
  // hand-written formatter could drop a digit.
  for (const char* text : {"0.0.0.0", "255.255.255.255", "10.0.100.9", "1.20.199.3"}) {
    ASSERT_EQ(DnsUtil::inet_pton(text, v4), 1) << text;
    EXPECT_EQ(DnsUtil::inet_ntop(v4), text);
  }
  // The loop left its last address in v4; the socket address check below expects this one again.
  ASSERT_EQ(DnsUtil::inet_pton("192.0.2.33", v4), 1);

  in6_addr v6{};
  ASSERT_EQ(DnsUtil::inet_pton("2001:DB8::1", v6), 1);
  EXPECT_EQ(DnsUtil::inet_ntop(v6), "2001:db8::1");
  EXPECT_EQ(DnsUtil::inet_pton("192.0.2.33", v6), 0);

  sockaddr_in6 address6{};
  address6.sin6_family = AF_INET6;
  address6.sin6_addr = v6;
  // The generic form picks the address field by the family stored in the structure, so sin6_family
  // must be set first.
  EXPECT_EQ(DnsUtil::inet_ntop(reinterpret_cast<const sockaddr&>(address6)), "2001:db8::1");
  sockaddr_in address4{};
  address4.sin_family = AF_INET;
  address4.sin_addr = v4;
  EXPECT_EQ(DnsUtil::inet_ntop(reinterpret_cast<const sockaddr&>(address4)), "192.0.2.33");
  sockaddr unknown{};
  // A family without an IP address gives empty text instead of bytes read as an address.
  unknown.sa_family = AF_UNIX;
  EXPECT_TRUE(DnsUtil::inet_ntop(unknown).empty());
}

TEST(DnsUtilTest, LocalHostNameIsNotEmpty) {
  EXPECT_FALSE(DnsUtil::getLocalHostName().empty());
}

TEST(DnsUtilTest, HasInterfaceNameMatchesExactly) {
  const DnsUtil::InterfaceList list = {{"eth0", "192.0.2.1"}, {"wlan0", "192.0.2.2"}};
  EXPECT_TRUE(DnsUtil::hasInterfaceName(list, "wlan0"));
  EXPECT_FALSE(DnsUtil::hasInterfaceName(list, "ETH0"));
  EXPECT_FALSE(DnsUtil::hasInterfaceName(list, "eth"));
  EXPECT_FALSE(DnsUtil::hasInterfaceName({}, "eth0"));
}

TEST(DnsUtilTest, HostListsNeverHoldLoopback) {
  DnsUtil::InterfaceList ipv4;
  DnsUtil::InterfaceList ipv6;
  DnsUtil::getLocalInterfaces(ipv4, ipv6);
  // Lists may be empty on a host without a network; the loops then check nothing and the test
  // passes.
  for (const auto& lists : {ipv4, ipv6, DnsUtil::getInterfaces()}) {
    for (const auto& entry : lists) {
      EXPECT_NE(entry.first, "lo");
      EXPECT_NE(entry.second, "127.0.0.1");
      EXPECT_NE(entry.second, "::1");
    }
  }
}

// Interfaces of a private network namespace; the addresses are documentation
// and link-local ranges that exist only inside it.
const char* const kPrivateNetworkSetup[] = {
    "ip link set lo up",
    // vx0: two IPv4 and two IPv6 addresses; its peer is named like a tunnel.
    "ip link add vx0 type veth peer name utun0",
    "ip link set vx0 up",
    "ip link set utun0 up",
    "ip addr add 192.0.2.1/24 dev vx0",
    "ip addr add 192.0.2.2/24 dev vx0",
    "ip -6 addr add fe80::1/64 dev vx0 nodad",
    "ip -6 addr add 2001:db8::1/64 dev vx0 nodad",
    "ip addr add 198.51.100.1/24 dev utun0",
    // ll0: only a link-local IPv4 address.
    "ip link add ll0 type veth peer name ll1",
    "ip link set ll0 up",
    "ip link set ll1 up",
    "ip addr add 169.254.10.2/16 dev ll0",
    // off0 is up but its peer is down, so it is not running; off1 is not up.
    "ip link add off0 type veth peer name off1",
    "ip link set off0 up",
    "ip addr add 203.0.113.1/24 dev off0",
    "ip addr add 203.0.113.2/24 dev off1",
};

struct PrivateNetworkResult {
  bool available = false;
  bool ready = false;
  // Filled beforehand to show that the look-up appends to the caller's list and does not clear it.
  DnsUtil::InterfaceList ipv4{{"prior", "192.0.2.99"}};
  DnsUtil::InterfaceList ipv6;
  DnsUtil::InterfaceList scan;
  DnsUtil::InterfaceList scanOfUtun0;
  DnsUtil::InterfaceList scanOfMissing;
};

// Two flags keep the outcomes apart: available tells whether the namespace could be had at all,
// ready whether the set-up inside it succeeded. An early return from the lambda leaves ready
// false, so the caller can skip in the first case and fail in the second.
PrivateNetworkResult lookUpInPrivateNetwork() {
  PrivateNetworkResult result;
  result.available =
      test_support::runInPrivateNetwork([&result] {
        for (const char* command : kPrivateNetworkSetup) {
          // The commands' output is discarded; the exit status alone decides.
          if (std::system((std::string(command) + " >/dev/null 2>&1").c_str()) != 0) {
            return;
          }
        }
        // A link that was just set up may need a moment before it counts as running, and the
        // look-ups leave out interfaces that are not.
        if (!test_support::waitUntilRunning({"vx0", "utun0", "ll0"})) {
          return;
        }
        result.ready = true;
        DnsUtil::getLocalInterfaces(result.ipv4, result.ipv6);
        result.scan = DnsUtil::getInterfaces();
        result.scanOfUtun0 = DnsUtil::getInterfaces("utun0");
        result.scanOfMissing = DnsUtil::getInterfaces("eth9");
      }).empty();
  return result;
}

TEST(DnsUtilTest, InterfaceListsInPrivateNetwork) {
  const PrivateNetworkResult result = lookUpInPrivateNetwork();
  // Tested before ready, which is false as well when there was no namespace.
  if (!result.available) {
    GTEST_SKIP() << "no network namespaces or no ip tool here";
  }
  ASSERT_TRUE(result.ready) << "setting up the private network failed";

  // Appended after the prior entry; tunnel, link-local, loopback, not-up and
  // not-running interfaces left out; both addresses of vx0 listed.
  const DnsUtil::InterfaceList expectedV4 = {
      {"prior", "192.0.2.99"}, {"vx0", "192.0.2.1"}, {"vx0", "192.0.2.2"}};
  // Compared as a list, so the order counts too: the prior entry first, then the addresses of vx0
  // as they were added.
  EXPECT_EQ(result.ipv4, expectedV4);

  // Only single entries are looked for here, because the kernel may give an interface further
  // link-local IPv6 addresses of its own.
  const std::multiset<Entry> v6 = sorted(result.ipv6);
  EXPECT_TRUE(v6.count({"vx0", "fe80::1"}));
  EXPECT_TRUE(v6.count({"vx0", "2001:db8::1"}));
  for (const Entry& entry : v6) {
    EXPECT_NE(entry.first, "lo");
    EXPECT_NE(entry.first, "utun0");
    EXPECT_NE(entry.first, "off0");
    EXPECT_NE(entry.first, "off1");
  }

  // The scan: the first address per name only, tunnels allowed.
  EXPECT_EQ(sorted(result.scan),
            (std::multiset<Entry>{{"vx0", "192.0.2.1"}, {"utun0", "198.51.100.1"}}));
  const DnsUtil::InterfaceList expectedUtun0 = {{"utun0", "198.51.100.1"}};
  // Asking by name returns a tunnel that getLocalInterfaces leaves out.
  EXPECT_EQ(result.scanOfUtun0, expectedUtun0);
  EXPECT_TRUE(result.scanOfMissing.empty());
}

}  // namespace
}  // namespace resip
