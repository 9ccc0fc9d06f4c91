/*
 * Checks that RTCVideoFrame stores I420 planes correctly and converts them to the four 32-bit
 * layouts. Frames are created black or copied from caller planes, then read back through the plane
 * accessors or ConvertToARGB. Odd sizes and padded rows are used on purpose, since that is where
 * stride and rounding mistakes show. Bad arguments give a null frame or -1.
 */
#include "rtc_video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using libwebrtc::RTCVideoFrame;
using Type = RTCVideoFrame::Type;

TEST(VideoFrameTest, NewFrameIsBlackI420) {
  auto frame = RTCVideoFrame::Create(5, 3);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 5);
  EXPECT_EQ(frame->height(), 3);
  EXPECT_EQ(frame->StrideY(), 5);
  // Chroma width is half the luma width rounded up: (5 + 1) / 2 = 3.
  EXPECT_EQ(frame->StrideU(), 3);
  EXPECT_EQ(frame->rotation(), RTCVideoFrame::VideoRotation::kVideoRotation_0);
  // The buffer starts at 0x55, so a byte the conversion leaves untouched fails the checks for 0
  // and 255.
  std::vector<uint8_t> argb(5 * 3 * 4, 0x55);
  ASSERT_EQ(frame->ConvertToARGB(Type::kARGB, argb.data(), 5 * 4, 5, 3), 0);
  for (size_t i = 0; i < argb.size(); i += 4) {
    EXPECT_EQ(argb[i], 0);
    EXPECT_EQ(argb[i + 1], 0);
    EXPECT_EQ(argb[i + 2], 0);
    EXPECT_EQ(argb[i + 3], 255);
  }
}

// A copy's planes come packed whatever the source's strides, every pixel
// taken over (nothing is filled before the copy).
TEST(VideoFrameTest, CopyTakesEveryPixelOfPaddedPlanes) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  constexpr int kStride = 8;
  std::vector<uint8_t> y(kStride * kHeight);
  // Three luma rows need two chroma rows, again rounded up.
  std::vector<uint8_t> u(kStride * 2);
  std::vector<uint8_t> v(kStride * 2);
  // The planes hold separate value ranges, 1 to 24, 100 to 115 and 200 to 215, so swapped planes
  // or copied padding show up. Row 1, column 0 must be y[8] = 9; ignoring the stride would give
  // y[5] = 6.
  for (size_t i = 0; i < y.size(); ++i) {
    y[i] = static_cast<uint8_t>(i + 1);
  }
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(100 + i);
    v[i] = static_cast<uint8_t>(200 + i);
  }
  auto frame = RTCVideoFrame::Create(kWidth, kHeight, y.data(), kStride, u.data(), kStride,
                                     v.data(), kStride);
  ASSERT_TRUE(frame);
  // Both strides are asserted because the loops below index the copy with them.
  ASSERT_EQ(frame->StrideY(), kWidth);
  ASSERT_EQ(frame->StrideU(), 3);
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      EXPECT_EQ(frame->DataY()[row * kWidth + column], y[row * kStride + column]);
    }
  }
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(frame->DataU()[row * 3 + column], u[row * kStride + column]);
      EXPECT_EQ(frame->DataV()[row * 3 + column], v[row * kStride + column]);
    }
  }
}

TEST(VideoFrameTest, PixelLayoutsPlaceRedWhereTheyName) {
  // Video-range red (BT.601): Y 81, U 90, V 240.
  const uint8_t y[4] = {81, 81, 81, 81};
  const uint8_t u[1] = {90};
  const uint8_t v[1] = {240};
  auto frame = RTCVideoFrame::Create(2, 2, y, 2, u, 1, v, 1);
  ASSERT_TRUE(frame);
  struct Case {
    Type type;
    int red_byte;
    int alpha_byte;
  };
  // The layout names run from the highest byte of a 32-bit word to the lowest, while memory holds
  // the lowest first. kARGB is therefore stored as B, G, R, A, with red at byte 2 and alpha at 3.
  for (const Case& layout : {Case{Type::kARGB, 2, 3}, Case{Type::kBGRA, 1, 0},
                             Case{Type::kABGR, 0, 3}, Case{Type::kRGBA, 3, 0}}) {
    uint8_t pixel[4] = {};
    // The 2x2 frame is also scaled to one pixel here; its single colour survives that unchanged.
    ASSERT_EQ(frame->ConvertToARGB(layout.type, pixel, 4, 1, 1), 0);
    // Leaves a little room for rounding in the colour conversion.
    EXPECT_GE(pixel[layout.red_byte], 250) << static_cast<int>(layout.type);
    EXPECT_EQ(pixel[layout.alpha_byte], 255) << static_cast<int>(layout.type);
  }
}

TEST(VideoFrameTest, BadArgumentsAreRefused) {
  EXPECT_FALSE(RTCVideoFrame::Create(0, 10));
  const uint8_t plane[4] = {};
  EXPECT_FALSE(RTCVideoFrame::Create(2, 2, plane, 1, plane, 1, plane, 1));  // stride too short
  EXPECT_FALSE(RTCVideoFrame::Create(2, 2, nullptr, 2, plane, 1, plane, 1));
  auto frame = RTCVideoFrame::Create(4, 4);
  uint8_t buffer[64];
  EXPECT_EQ(frame->ConvertToARGB(Type::kARGB, nullptr, 16, 4, 4), -1);
  // A row of four pixels needs 16 bytes, so a stride of 15 is one short.
  EXPECT_EQ(frame->ConvertToARGB(Type::kARGB, buffer, 15, 4, 4), -1);
  EXPECT_EQ(frame->ConvertToARGB(Type::kARGB, buffer, 16, 0, 4), -1);
}

}  // namespace
