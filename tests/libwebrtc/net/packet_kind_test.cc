/*
 * Builds one minimal packet for each protocol plus several cut-short or malformed ones, and checks
 * the kind that classifyPacket returns for each. The table copies the byte vectors, so every
 * sample must be complete before its row is built.
 */
#include "packet_kind.h"

#include <gtest/gtest.h>

#include <vector>

namespace libwebrtc {
namespace {

TEST(PacketKindTest, TellsDatagramsApartByTheirFirstBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    PacketKind kind;
  };
  std::vector<uint8_t> stun(20, 0);
  stun[0] = 0x00;
  stun[1] = 0x01;
  std::vector<uint8_t> dtls(13, 0);
  dtls[0] = 22;  // handshake record
  std::vector<uint8_t> rtp(12, 0);
  rtp[0] = 0x80;
  rtp[1] = 0x6f;  // payload type 111
  std::vector<uint8_t> rtp_marker = rtp;
  // The byte becomes 0xe0 (224), above the 200 of the RTCP sample, so a set top bit alone cannot
  // mean RTCP.
  rtp_marker[1] = 0x80 | 96;  // marker bit with payload type 96 stays RTP
  std::vector<uint8_t> rtcp(8, 0);
  rtcp[0] = 0x81;
  rtcp[1] = 200;  // sender report
  const Case cases[] = {
      {{}, PacketKind::kUnknown},
      {stun, PacketKind::kStun},
      {{0x00, 0x01}, PacketKind::kUnknown},  // truncated STUN
      {dtls, PacketKind::kDtls},
      {{22, 0xfe, 0xfd}, PacketKind::kUnknown},  // truncated DTLS
      {rtp, PacketKind::kRtp},
      {rtp_marker, PacketKind::kRtp},
      {{0x80, 0x00, 0x00}, PacketKind::kUnknown},  // truncated RTP
      {rtcp, PacketKind::kRtcp},
      {{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PacketKind::kUnknown},  // version 1
      {{0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PacketKind::kUnknown},
  };
  for (const Case& c : cases) {
    // The empty row passes size 0 and a pointer that may be null, so the size has to be checked
    // before any byte is read.
    EXPECT_EQ(classifyPacket(c.bytes.data(), c.bytes.size()), c.kind)
        << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
  }
}

}  // namespace
}  // namespace libwebrtc
