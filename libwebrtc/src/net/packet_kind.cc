/*
 * Sorts a datagram by its first byte and, in the range RTP and RTCP share, by its second; a packet
 * shorter than its protocol's fixed header counts as unknown.
 */
#include "packet_kind.h"

namespace libwebrtc {

namespace {

constexpr size_t kRtpHeaderSize = 12;
constexpr size_t kRtcpHeaderSize = 8;
constexpr size_t kDtlsRecordHeaderSize = 13;
constexpr size_t kStunHeaderSize = 20;

}  // namespace

PacketKind classifyPacket(const uint8_t* data, size_t size) {
  if (size == 0) {
    return PacketKind::kUnknown;
  }
  const uint8_t first = data[0];
  if (first <= 3) {
    return size >= kStunHeaderSize ? PacketKind::kStun : PacketKind::kUnknown;
  }
  if (first >= 20 && first <= 63) {
    return size >= kDtlsRecordHeaderSize ? PacketKind::kDtls : PacketKind::kUnknown;
  }
  // At least 8 bytes from here on, so reading data[1] stays in bounds.
  if (first < 128 || first > 191 || size < kRtcpHeaderSize) {
    return PacketKind::kUnknown;
  }
  if (data[1] >= 192 && data[1] <= 223) {
    return PacketKind::kRtcp;
  }
  return size >= kRtpHeaderSize ? PacketKind::kRtp : PacketKind::kUnknown;
}

}  // namespace libwebrtc
