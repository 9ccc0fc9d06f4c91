/*
 * Draws a numbered test frame in layers, where later ones overwrite earlier ones: four quadrants,
 * then the counter's cells over the top rows, then a band of noise. The same size and counter give
 * the same picture, as the noise is seeded from the counter alone.
 */
#include "video/test_pattern.h"

#include <libyuv/planar_functions.h>

namespace libwebrtc {

namespace {

struct Colour {
  uint8_t y;
  uint8_t u;
  uint8_t v;
};

constexpr Colour kRed = {81, 90, 240};
constexpr Colour kGreen = {145, 54, 34};
constexpr Colour kBlue = {41, 240, 110};
constexpr Colour kWhite = {235, 128, 128};
constexpr Colour kBlack = {16, 128, 128};

// Paints the rectangle [x0, x1) x [y0, y1); chroma on its even-aligned
// half-resolution counterpart.
void fillRect(VideoFrameImpl& frame, int x0, int y0, int x1, int y1, const Colour& colour) {
  if (x1 <= x0 || y1 <= y0) {
    return;
  }
  libyuv::SetPlane(frame.mutableY() + y0 * frame.StrideY() + x0, frame.StrideY(), x1 - x0, y1 - y0,
                   colour.y);
  const int cx0 = x0 / 2;
  const int cy0 = y0 / 2;
  // Rounded up so that an odd edge keeps its chroma: luma columns 0 to 4 need 3 chroma columns.
  const int cx1 = (x1 + 1) / 2;
  const int cy1 = (y1 + 1) / 2;
  libyuv::SetPlane(frame.mutableU() + cy0 * frame.StrideU() + cx0, frame.StrideU(), cx1 - cx0,
                   cy1 - cy0, colour.u);
  libyuv::SetPlane(frame.mutableV() + cy0 * frame.StrideV() + cx0, frame.StrideV(), cx1 - cx0,
                   cy1 - cy0, colour.v);
}

// Writes luma only, so the band keeps the colours of the quadrants beneath it.
void drawNoise(VideoFrameImpl& frame, int y0, int y1, uint32_t counter) {
  // Xorshift never leaves a state of zero; the + 1 lets frame 0 start from 1.
  uint32_t state = counter * 2654435761u + 1;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = frame.mutableY() + y * frame.StrideY();
    for (int x = 0; x < frame.width(); ++x) {
      // xorshift32: cheap and good enough to defeat prediction.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // Gives 16 to 235, the video range of luma.
      row[x] = static_cast<uint8_t>(16 + state % 220);
    }
  }
}

}  // namespace

scoped_refptr<VideoFrameImpl> TestPattern::draw(int width, int height, uint32_t counter) {
  // Not painted black first: the quadrants cover every pixel.
  auto frame = VideoFrameImpl::allocate(width, height);
  if (!frame) {
    return nullptr;
  }
  const int half_width = width / 2;
  const int half_height = height / 2;
  fillRect(*frame, 0, 0, half_width, half_height, kRed);
  fillRect(*frame, half_width, 0, width, half_height, kGreen);
  fillRect(*frame, 0, half_height, half_width, height, kBlue);
  fillRect(*frame, half_width, half_height, width, height, kWhite);
  // At a height of 480 the counter takes rows 0 to 59 and the noise rows 60 to 89.
  const int stamp_height = height / 8;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const bool set = (counter >> (kCounterBits - 1 - bit)) & 1;
    // Multiplying before dividing makes the cells meet without holes at any width: at 100 they
    // start at 0, 6, 12 and 18, and the last ends at 100.
    fillRect(*frame, bit * width / kCounterBits, 0, (bit + 1) * width / kCounterBits, stamp_height,
             set ? kWhite : kBlack);
  }
  drawNoise(*frame, stamp_height, stamp_height + height / 16, counter);
  return frame;
}

}  // namespace libwebrtc
