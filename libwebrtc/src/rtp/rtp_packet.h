#ifndef LIBWEBRTC_SRC_RTP_RTP_PACKET_H_
#define LIBWEBRTC_SRC_RTP_RTP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libwebrtc {

// The fixed header of an RTP packet (RFC 3550 section 5.1) and where its
// payload lies, as read from the wire.
struct RtpHeader {
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t payload_offset = 0;
  size_t payload_size = 0;
};

// Reads the header of `size` bytes at `data`: version 2, CSRCs, a header
// extension of any profile (RFC 8285 one- and two-byte forms included) and
// padding are checked against the packet's length and stepped over. False
// for anything that is not a whole RTP packet.
bool parseRtpHeader(const uint8_t* data, size_t size, RtpHeader& header);

// The marker bit of a packet at least as long as the fixed header (false
// for a shorter one), read without parsing the rest.
bool rtpMarker(const uint8_t* data, size_t size);

// True for a packet whose second byte is an RTCP packet type (RFC 5761
// section 4: 192-223), so RTP and RTCP can share one port.
bool looksLikeRtcp(const uint8_t* data, size_t size);

// Writes a 12-byte RTP header with `header`'s fields followed by the
// payload into `packet` (replacing its contents).
void writeRtpPacket(const RtpHeader& header, const uint8_t* payload, size_t payload_size,
                    std::vector<uint8_t>& packet);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_RTP_PACKET_H_
