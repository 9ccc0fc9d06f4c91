/*
 * Checks both directions of the ICE candidate text: toText() writing it from filled-in fields, and
 * parse() reading the variants that peers and the call layer write. parse() returns an empty
 * optional for a text it refuses, so the reading tests assert the result before they look at any
 * field. hostPort(), which joins an address and a port, is checked on its own.
 */
#include "candidate_attribute.h"

#include <gtest/gtest.h>

#include <string>

namespace libwebrtc {
namespace {

TEST(CandidateAttributeTest, WritesTheStockForm) {
  CandidateAttribute candidate;
  candidate.foundation = "3";
  candidate.component = 2;
  candidate.priority = 1686052607;
  candidate.address = "203.0.113.7";
  candidate.port = 40000;
  candidate.type = "srflx";
  candidate.related_address = "10.0.0.2";
  candidate.related_port = 5000;
  candidate.ufrag = "EsLb";
  candidate.network_id = 1;
  // The whole string is compared, so field order and spacing count. The test sets neither
  // transport nor generation, yet "udp" and "generation 0" are expected in the text.
  EXPECT_EQ(candidate.toText(),
            "candidate:3 2 udp 1686052607 203.0.113.7 40000 typ srflx raddr 10.0.0.2 rport 5000 "
            "generation 0 ufrag EsLb network-id 1");
}

TEST(CandidateAttributeTest, ReadsWhatPeersWrite) {
  struct Case {
    const char* text;
    const char* foundation;
    int component;
    const char* address;
    int port;
    const char* type;
    int network_id;
  };
  // Between them the rows cover an optional "a=" prefix, an IPv6 address, an unused extension at
  // the end (network-cost) and the transport in either case. A network id that is absent or blank
  // reads as 0.
  const Case cases[] = {
      {"candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host", "1", 1, "192.0.2.1", 5000, "host",
       0},
      {"a=candidate:842163049 1 udp 1677729535 2001:db8::1 58461 typ srflx raddr :: rport 0 "
       "generation 0 ufrag EsLb network-id 3 network-cost 10",
       "842163049", 1, "2001:db8::1", 58461, "srflx", 3},
      // What the call layer writes for a peer without ICE, network id unknown.
      {"candidate:velto_no_ice 2 UDP 555 127.0.0.1 4001 typ relay ufrag abcd network-id ",
       "velto_no_ice", 2, "127.0.0.1", 4001, "relay", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CandidateAttribute> candidate = CandidateAttribute::parse(c.text);
    // ASSERT ends the test here on a refused text, before the empty optional would be
    // dereferenced.
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->foundation, c.foundation);
    EXPECT_EQ(candidate->component, c.component);
    EXPECT_EQ(candidate->transport, "udp");
    EXPECT_EQ(candidate->address, c.address);
    EXPECT_EQ(candidate->port, c.port);
    EXPECT_EQ(candidate->type, c.type);
    EXPECT_EQ(candidate->network_id, c.network_id);
  }
}

TEST(CandidateAttributeTest, ReadsTheRelatedAddressAndExtensions) {
  const std::optional<CandidateAttribute> candidate = CandidateAttribute::parse(
      "candidate:842163049 2 UDP 1686052607 203.0.113.5 61665 typ srflx raddr 10.0.1.1 "
      "rport 8998 generation 0 ufrag EEtu network-id 3");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->priority, 1686052607u);
  EXPECT_EQ(candidate->related_address, "10.0.1.1");
  EXPECT_EQ(candidate->related_port, 8998);
  EXPECT_EQ(candidate->ufrag, "EEtu");
  EXPECT_EQ(candidate->network_id, 3);
}

TEST(CandidateAttributeTest, RefusesMalformedTexts) {
  // Besides the rows with notes, these hold a negative priority, a port above 65535, a host name
  // where an address must stand, and related and main ports that are not numbers.
  for (const char* text : {
           "",
           "candidate:",
           "1 1 udp 1 192.0.2.1 5000 typ host",            // no prefix
           "candidate:1 1 udp 1 192.0.2.1 5000 host",      // no "typ"
           "candidate:1 0 udp 1 192.0.2.1 5000 typ host",  // component 0
           "candidate:1 1 udp -1 192.0.2.1 5000 typ host",
           "candidate:1 1 udp 1 192.0.2.1 70000 typ host",
           "candidate:1 1 udp 1 example.invalid 5000 typ host",
           "candidate:1 1 udp 1 192.0.2.1 5000 typ host rport x",
           "candidate:1 1 udp 5 192.0.2.1 x typ host",
       }) {
    EXPECT_FALSE(CandidateAttribute::parse(text)) << text;
  }
}

TEST(CandidateAttributeTest, HostPortBracketsIpv6) {
  EXPECT_EQ(hostPort("192.0.2.1", 5000), "192.0.2.1:5000");
  // Without brackets the port would merge with the address: ::1:5000 is itself a valid IPv6
  // address.
  EXPECT_EQ(hostPort("::1", 5000), "[::1]:5000");
}

}  // namespace
}  // namespace libwebrtc
