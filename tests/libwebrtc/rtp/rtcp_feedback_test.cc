/*
 * Builds RTCP feedback messages with the append functions, compares their bytes with the RFC
 * layouts, and parses them back. Each parse is given the SSRC of one media source and reports what
 * concerns that source, so one compound can give different answers. Refused input must leave the
 * caller's result as it was.
 */
#include "rtp/rtcp_feedback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtp/rtcp_packet.h"

namespace {

using libwebrtc::RtcpFeedback;
using Bytes = std::vector<uint8_t>;

TEST(RtcpFeedbackTest, NackPacksFollowersIntoTheBitmaskAcrossTheWrap) {
  Bytes packet;
  libwebrtc::appendNack(0x11111111, 0x22222222, {65534, 65535, 0, 17, 40}, packet);
  // RFC 4585 6.2.1: PID 65534 with BLP bits for +1 and +2; 17 is 19 past
  // it, so it starts a second item with no followers; 40 is 23 past 17.
  const Bytes expected = {0x81, 205,  0x00, 0x05, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22,
                          0xff, 0xfe, 0x00, 0x03, 0x00, 0x11, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00};
  // The length field counts 32-bit words less one: 24 bytes / 4 - 1 = 5.
  EXPECT_EQ(packet, expected);
  RtcpFeedback feedback;
  ASSERT_TRUE(libwebrtc::parseRtcpFeedback(packet.data(), packet.size(), 0x22222222, feedback));
  // Parsing expands each bitmask again: 65534 with mask 0x0003 gives 65534, 65535 and 0, in
  // sending order across the wrap.
  EXPECT_EQ(feedback.nacked, (std::vector<uint16_t>{65534, 65535, 0, 17, 40}));
  EXPECT_FALSE(feedback.picture_loss);
}

TEST(RtcpFeedbackTest, PliAndFirInACompoundAreFoundForTheirSource) {
  Bytes compound;
  // A report without blocks opens the compound, so the parser has to step over a packet that is
  // not feedback to reach the other two.
  libwebrtc::appendReceiverReport(0x11111111, {}, compound);
  libwebrtc::appendPictureLoss(0x11111111, 0x22222222, compound);
  libwebrtc::appendFullIntraRequest(0x11111111, 0x33333333, 7, compound);
  RtcpFeedback about_second;
  ASSERT_TRUE(
      libwebrtc::parseRtcpFeedback(compound.data(), compound.size(), 0x22222222, about_second));
  EXPECT_TRUE(about_second.picture_loss);
  EXPECT_FALSE(about_second.full_intra_request);
  RtcpFeedback about_third;
  ASSERT_TRUE(
      libwebrtc::parseRtcpFeedback(compound.data(), compound.size(), 0x33333333, about_third));
  EXPECT_FALSE(about_third.picture_loss);
  EXPECT_TRUE(about_third.full_intra_request);
  // RFC 5104 4.3.1.1: media SSRC 0, the FCI names the source and the sequence number.
  const Bytes fir(compound.end() - 20, compound.end());
  // The request was appended last and takes 20 bytes: 12 of header and SSRCs, then an 8-byte item
  // whose sequence number 7 is followed by three reserved bytes.
  EXPECT_EQ(fir, (Bytes{0x84, 206, 0x00, 0x04, 0x11, 0x11, 0x11, 0x11, 0, 0,
                        0,    0,   0x33, 0x33, 0x33, 0x33, 7,    0,    0, 0}));
}

TEST(RtcpFeedbackTest, UnsoundPacketsAreRefusedWhole) {
  Bytes nack;
  libwebrtc::appendNack(1, 2, {5}, nack);
  struct Case {
    const char* name;
    Bytes packet;
  };
  Bytes overlong = nack;
  // This is the low byte of the length: 9 announces (9 + 1) * 4 = 40 bytes, but the NACK has 16.
  overlong[3] = 9;  // a length beyond the packet
  // The last two cases have lengths that match their bytes, so the contents must be checked too.
  // One ends before the media SSRC; the other leaves 4 bytes for an item that needs 8.
  const Case cases[] = {
      {"truncated header", {0x81, 205}},
      {"wrong version", {0x41, 205, 0, 0}},
      {"length overrun", overlong},
      {"common part missing", {0x81, 206, 0, 1, 0, 0, 0, 1}},
      {"fir item cut", {0x84, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& test : cases) {
    RtcpFeedback feedback;
    // Set beforehand so that a parser that clears or fills the result before it refuses the packet
    // is caught.
    feedback.picture_loss = true;
    EXPECT_FALSE(libwebrtc::parseRtcpFeedback(test.packet.data(), test.packet.size(), 2, feedback))
        << test.name;
    EXPECT_TRUE(feedback.picture_loss) << test.name << ": left untouched";
  }
}

}  // namespace
