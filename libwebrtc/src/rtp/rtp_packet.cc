/*
 * Converts between raw RTP bytes and RtpHeader. Parsing moves an offset from the fixed header over
 * the CSRC list and the extension to the payload, then takes the padding off the end. Writing
 * emits a fixed header and the payload. The functions keep no state between calls.
 */
#include "rtp/rtp_packet.h"

#include "rtp/byte_io.h"

namespace libwebrtc {

namespace {
constexpr size_t kFixedHeaderSize = 12;
constexpr int kRtpVersion = 2;
}  // namespace

bool parseRtpHeader(const uint8_t* data, size_t size, RtpHeader& header) {
  if (size < kFixedHeaderSize || (data[0] >> 6) != kRtpVersion) {
    return false;
  }
  const bool has_padding = (data[0] & 0x20) != 0;
  const bool has_extension = (data[0] & 0x10) != 0;
  const size_t csrc_count = data[0] & 0x0F;
  // A CSRC takes 4 bytes: a first byte of 0x92 (version 2, extension, two CSRCs) puts the
  // extension at 12 + 8 = 20.
  size_t offset = kFixedHeaderSize + 4 * csrc_count;
  if (has_extension) {
    if (size < offset + 4) {
      return false;
    }
    // The length field counts 32-bit words after the 4-byte extension header, so a length of 1
    // skips 8 bytes.
    offset += 4 + 4 * static_cast<size_t>(readU16(data + offset + 2));
  }
  size_t padding = 0;
  if (has_padding) {
    if (size <= offset) {
      return false;
    }
    padding = data[size - 1];
    if (padding == 0) {
      return false;
    }
  }
  // Also catches a CSRC list or extension running past the end, and keeps the payload size
  // subtraction from wrapping.
  if (size < offset + padding) {
    return false;
  }
  // The header is filled after the last check, so a refused packet leaves it unchanged.
  header.marker = rtpMarker(data, size);
  header.payload_type = data[1] & 0x7F;
  header.sequence_number = readU16(data + 2);
  header.timestamp = readU32(data + 4);
  header.ssrc = readU32(data + 8);
  header.payload_offset = offset;
  header.payload_size = size - offset - padding;
  return true;
}

bool rtpMarker(const uint8_t* data, size_t size) {
  return size >= kFixedHeaderSize && (data[1] & 0x80) != 0;
}

bool looksLikeRtcp(const uint8_t* data, size_t size) {
  return size >= 2 && data[1] >= 192 && data[1] <= 223;
}

void writeRtpPacket(const RtpHeader& header, const uint8_t* payload, size_t payload_size,
                    std::vector<uint8_t>& packet) {
  packet.clear();
  packet.reserve(kFixedHeaderSize + payload_size);
  packet.push_back(kRtpVersion << 6);
  packet.push_back(static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payload_type & 0x7F)));
  appendU16(packet, header.sequence_number);
  appendU32(packet, header.timestamp);
  appendU32(packet, header.ssrc);
  packet.insert(packet.end(), payload, payload + payload_size);
}

}  // namespace libwebrtc
