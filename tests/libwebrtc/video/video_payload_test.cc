/*
 * Round trips encoded frames through packetizeVideo, inspectVideoPayload and assembleVideoFrame
 * and compares the result with the input byte for byte. The small builders make VP8 and H.264
 * frames whose headers are real and whose bodies are filler, so packet counts and header bytes can
 * be worked out by hand. Hand-written VP8 descriptors cover shapes the packetizer tests do not
 * produce. A table of damaged payloads separates what inspecting one packet already refuses from
 * what shows only when a frame's packets are joined.
 */
#include "video/video_payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using libwebrtc::EncodedFrame;
using libwebrtc::VideoCodecType;
using libwebrtc::VideoPayloadInfo;
using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ and the values wrap at 256, so a shifted or lost piece of the body
// makes the frame comparison fail.
Bytes counting(size_t size, uint8_t first) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(first + i);
  }
  return bytes;
}

// The pointers refer into `payloads`, which must stay unchanged until the assembler returns. A
// failure is recorded with EXPECT_TRUE because ASSERT_ macros cannot be used in a function that
// returns a value; the caller then compares whatever the frame holds.
Bytes reassembled(VideoCodecType codec, const std::vector<Bytes>& payloads) {
  std::vector<const Bytes*> pointers;
  for (const Bytes& payload : payloads) {
    pointers.push_back(&payload);
  }
  Bytes frame;
  EXPECT_TRUE(libwebrtc::assembleVideoFrame(codec, pointers, frame));
  return frame;
}

// A VP8 key frame header (RFC 6386 9.1) of the given size before `body`.
Bytes vp8KeyFrame(int width, int height, size_t body) {
  // Bit 0 of the first byte is clear, which marks a key frame. The start code 9d 01 2a follows the
  // three-byte tag, then width and height, low byte first: 320 becomes 0x40 0x01 and 240 becomes
  // 0xf0 0x00. The header takes 10 bytes.
  Bytes frame = {0x10,
                 0x02,
                 0x00,
                 0x9d,
                 0x01,
                 0x2a,
                 static_cast<uint8_t>(width & 0xff),
                 static_cast<uint8_t>(width >> 8),
                 static_cast<uint8_t>(height & 0xff),
                 static_cast<uint8_t>(height >> 8)};
  const Bytes rest = counting(body, 7);
  frame.insert(frame.end(), rest.begin(), rest.end());
  return frame;
}

TEST(Vp8PayloadTest, AFrameIsCutEvenlyAndJoinedAgain) {
  EncodedFrame frame;
  frame.data = vp8KeyFrame(320, 240, 2500);
  const auto payloads = libwebrtc::packetizeVideo(VideoCodecType::kVp8, frame, 0x1234, 1000);
  // The frame has 10 + 2500 = 2510 bytes. Each packet spends 4 of its 1000 bytes on the
  // descriptor, so at most 996 carry data and two packets would not be enough.
  ASSERT_EQ(payloads.size(), 3u);
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_LE(payloads[i].size(), 1000u);
    // RFC 7741 4.2: X, S on the first only, partition 0; I; M and a 15-bit picture ID.
    EXPECT_EQ(payloads[i][0], i == 0 ? 0x90 : 0x80);
    EXPECT_EQ(payloads[i][1], 0x80);
    // The picture ID 0x1234 is split into its upper seven bits, 0x12, with the M bit set above
    // them, and the low byte 0x34. The ID is the same in every packet of the frame.
    EXPECT_EQ(payloads[i][2], 0x80 | 0x12);
    EXPECT_EQ(payloads[i][3], 0x34);
    VideoPayloadInfo info;
    ASSERT_TRUE(libwebrtc::inspectVideoPayload(VideoCodecType::kVp8, payloads[i].data(),
                                               payloads[i].size(), info));
    EXPECT_EQ(info.begins_frame, i == 0);
  }
  // Key flag and size come from the VP8 frame header, which lies in the first payload, so only
  // that one is read for them.
  VideoPayloadInfo first;
  libwebrtc::inspectVideoPayload(VideoCodecType::kVp8, payloads[0].data(), payloads[0].size(),
                                 first);
  EXPECT_TRUE(first.key);
  EXPECT_EQ(first.width, 320);
  EXPECT_EQ(first.height, 240);
  EXPECT_EQ(reassembled(VideoCodecType::kVp8, payloads), frame.data);
}

TEST(Vp8PayloadTest, DescriptorsOfEveryShapeAreRead) {
  struct Case {
    const char* name;
    Bytes payload;
    bool begins;
  };
  // The third case sets I, L and T (0xe0), so a two-byte picture ID, the TL0PICIDX byte and the
  // TID byte precede the data. In 0x11 the start bit is set but the partition is 1: it begins a
  // partition, not the frame.
  const Case cases[] = {
      // 0xab: the frame tag of an interframe (P bit set).
      {"bare", {0x10, 0xab}, true},
      {"seven-bit picture id", {0x90, 0x80, 0x05, 0xab}, true},
      {"tl0picidx and tid", {0x90, 0xe0, 0x85, 0x01, 0x07, 0x40, 0xab}, true},
      {"later partition", {0x11, 0xab}, false},
      {"continuation", {0x00, 0xab}, false},
  };
  for (const Case& test : cases) {
    VideoPayloadInfo info;
    ASSERT_TRUE(libwebrtc::inspectVideoPayload(VideoCodecType::kVp8, test.payload.data(),
                                               test.payload.size(), info))
        << test.name;
    EXPECT_EQ(info.begins_frame, test.begins) << test.name;
    // Assembling strips the descriptor and leaves the one data byte. VP8 packets that do not begin
    // a frame are joined as well, so completeness has to be checked before this call.
    EXPECT_EQ(reassembled(VideoCodecType::kVp8, {test.payload}), Bytes{0xab}) << test.name;
  }
}

// Uses four-byte start codes because the assembler writes them too; three-byte codes would make
// the whole-frame comparison fail.
Bytes annexB(const std::vector<Bytes>& nals) {
  Bytes stream;
  for (const Bytes& nal : nals) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), nal.begin(), nal.end());
  }
  return stream;
}

TEST(H264PayloadTest, SmallUnitsAreAggregatedAndLargeOnesFragmented) {
  const Bytes sps = {0x67, 0x42, 0xe0, 0x1f, 0xda};
  const Bytes pps = {0x68, 0xce, 0x3c, 0x80};
  Bytes idr = counting(2500, 1);
  idr[0] = 0x65;
  idr[1] = 0x88;  // first_mb_in_slice 0
  EncodedFrame frame;
  frame.data = annexB({sps, pps, idr});
  const auto payloads = libwebrtc::packetizeVideo(VideoCodecType::kH264, frame, 0, 1000);
  // The two parameter sets share one packet. The slice's header byte moves into the fragment
  // headers, leaving 2499 bytes at up to 998 per packet, hence three fragments.
  ASSERT_EQ(payloads.size(), 4u);
  // RFC 6184 5.7.1: STAP-A with the NRI of its most important unit, sizes before each.
  EXPECT_EQ(payloads[0],
            (Bytes{0x78, 0, 5, 0x67, 0x42, 0xe0, 0x1f, 0xda, 0, 4, 0x68, 0xce, 0x3c, 0x80}));
  // RFC 6184 5.8: FU-A indicator (type 28, the unit's NRI), then S, E and the type.
  EXPECT_EQ(payloads[1][0], 0x7c);
  // The unit header 0x65 is spread over two bytes: its NRI goes into 0x7c, its type 5 into the
  // second byte. That one reads 0x80 + 5 at the start, plain 5 in the middle and 0x40 + 5 at the
  // end.
  EXPECT_EQ(payloads[1][1], 0x85);
  EXPECT_EQ(payloads[2][1], 0x05);
  EXPECT_EQ(payloads[3][1], 0x45);
  std::vector<VideoPayloadInfo> infos(payloads.size());
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_LE(payloads[i].size(), 1000u);
    ASSERT_TRUE(libwebrtc::inspectVideoPayload(VideoCodecType::kH264, payloads[i].data(),
                                               payloads[i].size(), infos[i]));
    // Holds for the middle fragment too, since each fragment repeats the unit type.
    EXPECT_TRUE(infos[i].key) << i;
  }
  // More than one packet of a frame can report begins_frame, so the flag must not be used to count
  // frames.
  EXPECT_TRUE(infos[0].begins_frame);
  EXPECT_TRUE(infos[1].begins_frame);  // the slice opens a picture too
  EXPECT_FALSE(infos[2].begins_frame);
  EXPECT_EQ(reassembled(VideoCodecType::kH264, payloads), frame.data);
}

TEST(H264PayloadTest, ASingleUnitGoesAlone) {
  const Bytes slice = {0x41, 0x9a, 0x02, 0x03};
  EncodedFrame frame;
  frame.data = annexB({slice});
  const auto payloads = libwebrtc::packetizeVideo(VideoCodecType::kH264, frame, 0, 1000);
  ASSERT_EQ(payloads.size(), 1u);
  // A lone unit that fits is sent without any wrapper; only its start code is removed.
  EXPECT_EQ(payloads[0], slice);
  VideoPayloadInfo info;
  ASSERT_TRUE(
      libwebrtc::inspectVideoPayload(VideoCodecType::kH264, slice.data(), slice.size(), info));
  EXPECT_FALSE(info.key);
  // The top bit of 0x9a is set, which codes first_mb_in_slice 0, so this slice opens a picture.
  EXPECT_TRUE(info.begins_frame);
}

struct BadPayload {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  VideoCodecType codec;
  std::vector<Bytes> payloads;
  bool each_readable;  // the packets alone pass, only the frame fails
};

class BadPayloadTest : public ::testing::TestWithParam<BadPayload> {};

TEST_P(BadPayloadTest, IsRefusedWithoutAssembling) {
  const BadPayload& bad = GetParam();
  bool all_readable = true;
  std::vector<const Bytes*> pointers;
  for (const Bytes& payload : bad.payloads) {
    VideoPayloadInfo info;
    // Inspection stops at the first unreadable packet, but the pointers are still collected for
    // all of them. An empty payload is passed with size 0 and possibly a null pointer.
    all_readable = all_readable &&
                   libwebrtc::inspectVideoPayload(bad.codec, payload.data(), payload.size(), info);
    pointers.push_back(&payload);
  }
  EXPECT_EQ(all_readable, bad.each_readable);
  Bytes frame;
  // The assembler has to refuse unreadable packets by itself, without relying on an earlier
  // inspection.
  EXPECT_FALSE(libwebrtc::assembleVideoFrame(bad.codec, pointers, frame));
}

// The unreadable cases each break one rule: for instance, the StapAOverrun unit claims 9 bytes
// where 1 follows, and 0xe5 is 0x65 with the forbidden top bit set. The last three hold
// well-formed fragments whose order is wrong: no start, no end, or a second start before the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPayloadTest,
    ::testing::Values(
        BadPayload{"Vp8Empty", VideoCodecType::kVp8, {{}}, false},
        BadPayload{"Vp8DescriptorOnly", VideoCodecType::kVp8, {{0x90, 0x80, 0x81, 0x02}}, false},
        BadPayload{"Vp8TruncatedPictureId", VideoCodecType::kVp8, {{0x90, 0x80}}, false},
        BadPayload{"Vp8KeyFrameWithoutStartCode",
                   VideoCodecType::kVp8,
                   {{0x10, 0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x40, 0x01, 0xf0, 0x00}},
                   false},
        BadPayload{"H264Empty", VideoCodecType::kH264, {{}}, false},
        BadPayload{"H264ForbiddenBit", VideoCodecType::kH264, {{0xe5, 0x88}}, false},
        BadPayload{"H264StapAOverrun", VideoCodecType::kH264, {{0x78, 0x00, 0x09, 0x67}}, false},
        BadPayload{"H264StapAEmptyUnit", VideoCodecType::kH264, {{0x78, 0x00, 0x00}}, false},
        BadPayload{"H264FuATruncated", VideoCodecType::kH264, {{0x7c, 0x85}}, false},
        BadPayload{
            "H264StapB", VideoCodecType::kH264, {{0x79, 0x00, 0x00, 0x00, 0x01, 0x65}}, false},
        BadPayload{"H264FuAWithoutStart", VideoCodecType::kH264, {{0x7c, 0x05, 0x01}}, true},
        BadPayload{"H264FuAWithoutEnd",
                   VideoCodecType::kH264,
                   {{0x7c, 0x85, 0x88}, {0x7c, 0x05, 0x01}},
                   true},
        BadPayload{"H264FuAStartTwice",
                   VideoCodecType::kH264,
                   {{0x7c, 0x85, 0x88}, {0x7c, 0x85, 0x88}, {0x7c, 0x45, 0x01}},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
