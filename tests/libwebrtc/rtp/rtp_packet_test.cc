/*
 * Tests the RTP header parser and writer and the RTCP compound parser and builders, mostly by
 * round trips and by tables of damaged packets. RTP cases start from a hand-written header to
 * which a helper adds payload and padding. RTCP cases start from a sound compound and break one
 * thing at a time, so a refusal points to that one check. The last assertion of the RTP round trip
 * and one in the compound test cover telling the two protocols apart by their bytes.
 */
#include "rtp/rtp_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtp/rtcp_packet.h"

namespace {

using libwebrtc::RtpHeader;

// Appends payload bytes of 0xAB and, if asked, padding whose last byte is the padding length,
// itself included: a padding of 4 adds 0, 0, 0, 4. With padding 0 nothing is added, even if the
// header has the padding flag set.
std::vector<uint8_t> packet(std::vector<uint8_t> header, size_t payload, uint8_t padding = 0) {
  header.insert(header.end(), payload, 0xAB);
  if (padding > 0) {
    header.insert(header.end(), padding - 1, 0);
    header.push_back(padding);
  }
  return header;
}

TEST(RtpPacketTest, HeadersOfEveryShapeAreReadOrRefused) {
  // 0x80 is version 2 with no flags or CSRCs; 0xE0 is the marker bit over payload type 0x60; the
  // timestamp 0x0320 is 800.
  const std::vector<uint8_t> fixed = {0x80, 0xE0, 0x12, 0x34, 0, 0, 0x03, 0x20, 1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    size_t payload_offset;
    size_t payload_size;
  };
  // The low four bits of 0x82 announce two CSRCs of 4 bytes each, so the payload starts at 12 + 8
  // = 20.
  std::vector<uint8_t> with_csrc = {0x82, 0x00, 0, 1, 0, 0, 0, 1, 0, 0,
                                    0,    9,    1, 1, 1, 1, 2, 2, 2, 2};
  // The 0x10 bit announces an extension: a 4-byte preamble whose length field says one word, then
  // that word, so the payload starts at 12 + 4 + 4 = 20.
  std::vector<uint8_t> with_extension = {0x90, 0x00, 0,    1,    0, 0, 0,    1,    0, 0,
                                         0,    9,    0xBE, 0xDE, 0, 1, 0x10, 0xAA, 0, 0};
  std::vector<uint8_t> padded = fixed;
  // Sets the padding flag, which makes the last byte of the packet a count to be taken off the
  // payload.
  padded[0] |= 0x20;
  // Offsets and sizes of the refused cases are placeholders; the loop compares them for valid
  // packets only.
  const Case cases[] = {
      {"fixed header", packet(fixed, 160), true, 12, 160},
      {"two CSRCs", packet(with_csrc, 20), true, 20, 20},
      {"one-byte extension", packet(with_extension, 33), true, 20, 33},
      {"padding", packet(padded, 10, 4), true, 12, 10},
      {"empty payload", fixed, true, 12, 0},
      {"too short", std::vector<uint8_t>(fixed.begin(), fixed.begin() + 11), false, 0, 0},
      {"version 1", packet({0x40, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 10), false, 0, 0},
      {"CSRCs cut off", std::vector<uint8_t>(with_csrc.begin(), with_csrc.begin() + 16), false, 0,
       0},
      {"extension cut off", std::vector<uint8_t>(with_extension.begin(), with_extension.end() - 2),
       false, 0, 0},
      {"padding longer than the packet", packet(padded, 0, 40), false, 0, 0},
      {"zero padding count", packet(padded, 3, 0), false, 0, 0},
  };
  for (const Case& c : cases) {
    RtpHeader header;
    std::vector<uint8_t> bytes = c.bytes;
    // The packet has 12 + 40 = 52 bytes, so a count of 200 reaches back past its start.
    if (std::string(c.name) == "padding longer than the packet") {
      bytes.back() = 200;
    }
    // A count of zero contradicts the flag, because the count byte is itself part of the padding.
    if (std::string(c.name) == "zero padding count") {
      bytes.push_back(0);
    }
    ASSERT_EQ(libwebrtc::parseRtpHeader(bytes.data(), bytes.size(), header), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(header.payload_offset, c.payload_offset) << c.name;
      EXPECT_EQ(header.payload_size, c.payload_size) << c.name;
    }
  }
  RtpHeader header;
  const auto bytes = packet(fixed, 1);
  ASSERT_TRUE(libwebrtc::parseRtpHeader(bytes.data(), bytes.size(), header));
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.payload_type, 0x60);
  EXPECT_EQ(header.sequence_number, 0x1234);
  EXPECT_EQ(header.timestamp, 800u);
  EXPECT_EQ(header.ssrc, 0x01020304u);
}

TEST(RtpPacketTest, WrittenPacketsReadBack) {
  RtpHeader header;
  header.marker = true;
  header.payload_type = 111;
  // The largest sequence number, and below it a timestamp and an SSRC with the top bit set, would
  // show any narrowing or sign extension.
  header.sequence_number = 65535;
  header.timestamp = 0xFFFFFFF0u;
  header.ssrc = 0xCAFEBABE;
  const std::vector<uint8_t> payload = {1, 2, 3};
  std::vector<uint8_t> bytes;
  libwebrtc::writeRtpPacket(header, payload.data(), payload.size(), bytes);
  RtpHeader read;
  ASSERT_TRUE(libwebrtc::parseRtpHeader(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read.marker, true);
  EXPECT_EQ(read.payload_type, 111);
  EXPECT_EQ(read.sequence_number, 65535);
  EXPECT_EQ(read.timestamp, 0xFFFFFFF0u);
  EXPECT_EQ(read.ssrc, 0xCAFEBABEu);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()), payload);
  // With the marker set the second byte is 0x80 | 111 = 239, outside the range 192 to 223 that RFC
  // 5761 keeps for RTCP packet types.
  EXPECT_FALSE(libwebrtc::looksLikeRtcp(bytes.data(), bytes.size()));
}

TEST(RtcpPacketTest, CompoundReportsReadBack) {
  libwebrtc::ReportBlock block;
  block.source_ssrc = 77;
  block.fraction_lost = 64;
  block.cumulative_lost = -3;  // duplicates can make it negative
  // One wrap of the 16-bit sequence number in the upper half, then sequence number 5.
  block.extended_highest_sequence = 0x10005;
  block.jitter = 42;
  block.last_sender_report = 0x12345678;
  // The delay is in units of 1/65536 s, so this is one second.
  block.delay_since_last_sender_report = 65536;
  libwebrtc::SenderInfo info;
  // The upper 32 bits are whole seconds and the lower ones a binary fraction, here one half.
  info.ntp_time = 0xE0000000'80000000ULL;
  info.rtp_timestamp = 48000;
  info.packet_count = 50;
  info.octet_count = 4000;
  std::vector<uint8_t> bytes;
  libwebrtc::appendSenderReport(11, info, {block}, bytes);
  libwebrtc::appendSdesCname(11, "cname-text", bytes);
  libwebrtc::appendBye(11, bytes);
  // RTCP packets are whole 32-bit words, so the ten-character name has to be padded by its
  // builder.
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_TRUE(libwebrtc::looksLikeRtcp(bytes.data(), bytes.size()));

  libwebrtc::RtcpCompound compound;
  ASSERT_TRUE(libwebrtc::parseRtcpCompound(bytes.data(), bytes.size(), compound));
  EXPECT_EQ(compound.sender_ssrc, 11u);
  ASSERT_TRUE(compound.has_sender_info);
  EXPECT_EQ(compound.sender_info.ntp_time, info.ntp_time);
  EXPECT_EQ(compound.sender_info.packet_count, 50u);
  ASSERT_EQ(compound.report_blocks.size(), 1u);
  // The field has 24 bits on the wire, where -3 is 0xFFFFFD; without sign extension it would read
  // back as 16777213.
  EXPECT_EQ(compound.report_blocks[0].cumulative_lost, -3);
  EXPECT_EQ(compound.report_blocks[0].fraction_lost, 64);
  EXPECT_EQ(compound.report_blocks[0].extended_highest_sequence, 0x10005u);
  EXPECT_EQ(compound.report_blocks[0].delay_since_last_sender_report, 65536u);
  EXPECT_EQ(compound.goodbyes, (std::vector<uint32_t>{11}));

  std::vector<uint8_t> receiver_report;
  libwebrtc::appendReceiverReport(12, {block, block}, receiver_report);
  // Parses into the compound that still holds the sender report. The missing sender info and a
  // count of two blocks, not three, show that earlier results are cleared.
  ASSERT_TRUE(
      libwebrtc::parseRtcpCompound(receiver_report.data(), receiver_report.size(), compound));
  EXPECT_FALSE(compound.has_sender_info);
  EXPECT_EQ(compound.report_blocks.size(), 2u);
}

TEST(RtcpPacketTest, DamagedCompoundsAreRefused) {
  std::vector<uint8_t> good;
  libwebrtc::appendReceiverReport(12, {libwebrtc::ReportBlock()}, good);
  libwebrtc::appendSdesCname(12, "x", good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> long_length = good;
  // 40 announces 41 words, or 164 bytes, far more than the whole compound has.
  long_length[3] = 40;
  std::vector<uint8_t> count_beyond = good;
  // Three blocks need 8 + 3 * 24 = 80 bytes, while the report's own length covers 32. The SDES
  // behind it must not be read as blocks.
  count_beyond[0] = 0x80 | 3;  // three blocks announced, one there
  std::vector<uint8_t> bad_version = good;
  bad_version[0] = 0x40 | 1;
  const Case cases[] = {
      {"empty", {}},
      {"three bytes", {0x80, 201, 0}},
      {"length beyond the packet", long_length},
      {"report count beyond the packet", count_beyond},
      {"version 1", bad_version},
      {"trailing bytes",
       [&] {
         // One byte after the last packet is too short for another header, and the compound must
         // be used up exactly.
         auto bytes = good;
         bytes.push_back(0x80);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    libwebrtc::RtcpCompound compound;
    EXPECT_FALSE(libwebrtc::parseRtcpCompound(c.bytes.data(), c.bytes.size(), compound)) << c.name;
  }
}

}  // namespace
