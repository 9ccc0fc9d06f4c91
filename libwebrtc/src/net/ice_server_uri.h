#ifndef LIBWEBRTC_SRC_NET_ICE_SERVER_URI_H_
#define LIBWEBRTC_SRC_NET_ICE_SERVER_URI_H_

#include <cstdint>
#include <optional>
#include <string>

namespace libwebrtc {

// A STUN or TURN server URI (RFC 7064, RFC 7065).
struct IceServerUri {
  enum class Kind { kStun, kTurn };
  enum class Transport { kUdp, kTcp, kTls };

  Kind kind = Kind::kStun;
  Transport transport = Transport::kUdp;
  std::string host;  // name or address, without brackets
  uint16_t port = 3478;

  // "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]",
  // "turns:host[:port]"; nothing for any other text.
  static std::optional<IceServerUri> parse(const std::string& uri);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_ICE_SERVER_URI_H_
