/*
 * Checks how IceServerUri::parse() splits a STUN or TURN URI into kind, transport, host and port,
 * and which texts it refuses with an empty optional.
 */
#include "ice_server_uri.h"

#include <gtest/gtest.h>

namespace libwebrtc {
namespace {

using Kind = IceServerUri::Kind;
using Transport = IceServerUri::Transport;

TEST(IceServerUriTest, ReadsStunAndTurnUris) {
  struct Case {
    const char* uri;
    Kind kind;
    Transport transport;
    const char* host;
    int port;
  };
  // A missing port becomes 3478 for stun and turn and 5349 for turns, which also selects kTls. The
  // brackets around an IPv6 host are not part of the host.
  const Case cases[] = {
      {"stun:stun.example.org", Kind::kStun, Transport::kUdp, "stun.example.org", 3478},
      {"stun:192.0.2.1:19302", Kind::kStun, Transport::kUdp, "192.0.2.1", 19302},
      {"turn:[2001:db8::1]:3479", Kind::kTurn, Transport::kUdp, "2001:db8::1", 3479},
      {"turn:turn.example.org?transport=tcp", Kind::kTurn, Transport::kTcp, "turn.example.org",
       3478},
      {"turns:turn.example.org", Kind::kTurn, Transport::kTls, "turn.example.org", 5349},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<IceServerUri> uri = IceServerUri::parse(c.uri);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->kind, c.kind);
    EXPECT_EQ(uri->transport, c.transport);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->port, c.port);
  }
}

TEST(IceServerUriTest, RefusesOtherTexts) {
  // A transport parameter is refused on a stun URI even with tcp, which turn accepts. Port 0 and
  // an unclosed bracket are refused too.
  for (const char* uri : {"", "stun:", "http://example.org", "stun:host:0", "stun:host:x",
                          "turn:[::1", "stun:host?transport=tcp", "turn:host?transport=sctp"}) {
    EXPECT_FALSE(IceServerUri::parse(uri)) << uri;
  }
}

}  // namespace
}  // namespace libwebrtc
