#ifndef LIBWEBRTC_SRC_NET_PACKET_KIND_H_
#define LIBWEBRTC_SRC_NET_PACKET_KIND_H_

#include <cstddef>
#include <cstdint>

namespace libwebrtc {

enum class PacketKind { kStun, kDtls, kRtp, kRtcp, kUnknown };

// What a datagram on a media component is, by its first bytes (RFC 7983
// 7, RFC 5761 4): STUN 0-3, DTLS 20-63, RTP/RTCP 128-191, RTCP when the
// payload type byte is 192-223 (packet types 192-223, marker ignored).
PacketKind classifyPacket(const uint8_t* data, size_t size);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_PACKET_KIND_H_
