/*
 * Makes I420 pictures, either black or copied from a caller's planes, and turns them into 32-bit
 * pixels at any requested size. Both Create functions check their arguments before the constructor
 * sizes the single buffer, and return null for bad input. The copying one fills the planes through
 * the mutable accessors before it hands the frame out. ConvertToARGB later picks one source sample
 * for each output pixel and leaves the colour arithmetic and byte order to writePixel.
 */
#include "video_frame_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/ref_counted_object.h"

namespace libwebrtc {

namespace {

// The luma value of black in video range (ITU-R BT.601).
constexpr uint8_t kBlackY = 16;
// Chroma is stored with an offset of 128, so this value means no colour: d and e in writePixel
// become 0 and red, green and blue come out equal.
constexpr uint8_t kNeutralChroma = 128;

// Monotonic, so differences between frames hold when the wall clock is changed; the value is not a
// time of day.
int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The conversion can leave the byte range: luma 255 with neutral chroma gives 278, which must
// become 255 rather than wrap to 22.
uint8_t clampByte(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Goes row by row because the source may have padding after each row while the destination has
// none. With width 5 and stride 8, row 2 is read at offset 16 and written at offset 10.
void copyPlane(const uint8_t* source, int source_stride, uint8_t* destination, int width,
               int rows) {
  for (int row = 0; row < rows; ++row) {
    std::memcpy(destination + row * width, source + row * source_stride, width);
  }
}

}  // namespace

scoped_refptr<RTCVideoFrame> RTCVideoFrame::Create(int width, int height) {
  if (width < 1 || height < 1) {
    return nullptr;
  }
  return makeRefCounted<VideoFrameImpl>(width, height, nowUs());
}

scoped_refptr<RTCVideoFrame> RTCVideoFrame::Create(int width, int height, const uint8_t* data_y,
                                                   int stride_y, const uint8_t* data_u,
                                                   int stride_u, const uint8_t* data_v,
                                                   int stride_v) {
  // Rounded up, so an odd last column still has a chroma sample: width 5 gives 3.
  const int chroma_width = (width + 1) / 2;
  if (width < 1 || height < 1 || data_y == nullptr || data_u == nullptr || data_v == nullptr ||
      stride_y < width || stride_u < chroma_width || stride_v < chroma_width) {
    return nullptr;
  }
  auto frame = makeRefCounted<VideoFrameImpl>(width, height, nowUs());
  copyPlane(data_y, stride_y, frame->mutableY(), width, height);
  copyPlane(data_u, stride_u, frame->mutableU(), chroma_width, frame->chromaHeight());
  copyPlane(data_v, stride_v, frame->mutableV(), chroma_width, frame->chromaHeight());
  return frame;
}

VideoFrameImpl::VideoFrameImpl(int width, int height, int64_t timestamp_us)
    : width_(width), height_(height), timestamp_us_(timestamp_us) {
  // Widened before multiplying, so the product is not computed in int. A 5x3 frame has 15 luma
  // bytes and 3 * 2 = 6 bytes in each chroma plane, 27 in all.
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  buffer_.assign(luma, kBlackY);
  buffer_.resize(luma + 2 * chroma, kNeutralChroma);
}

int VideoFrameImpl::ConvertToARGB(Type type, uint8_t* dst_argb, int dst_stride_argb, int dest_width,
                                  int dest_height) {
  // Dividing the stride avoids an overflow in dest_width * 4, and the test also turns down
  // negative strides.
  if (dst_argb == nullptr || dest_width < 1 || dest_height < 1 ||
      dst_stride_argb / 4 < dest_width) {
    return -1;
  }
  for (int row = 0; row < dest_height; ++row) {
    // Nearest-sample scaling without blending: from 480 rows to 240, row 100 reads row 200. As row
    // is below dest_height, y stays below height_.
    const int y = static_cast<int>(static_cast<int64_t>(row) * height_ / dest_height);
    uint8_t* pixel = dst_argb + static_cast<size_t>(row) * dst_stride_argb;
    for (int column = 0; column < dest_width; ++column, pixel += 4) {
      const int x = static_cast<int>(static_cast<int64_t>(column) * width_ / dest_width);
      writePixel(type, x, y, pixel);
    }
  }
  return 0;
}

void VideoFrameImpl::writePixel(Type type, int x, int y, uint8_t* pixel) const {
  // Fixed-point BT.601 with factors scaled by 256; adding 128 rounds before the shift. Luma 235
  // with neutral chroma gives c = 219 and (65262 + 128) >> 8 = 255, full white.
  const int c = DataY()[y * StrideY() + x] - 16;
  const int d = DataU()[(y / 2) * StrideU() + x / 2] - 128;
  const int e = DataV()[(y / 2) * StrideV() + x / 2] - 128;
  const uint8_t r = clampByte((298 * c + 409 * e + 128) >> 8);
  const uint8_t g = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
  const uint8_t b = clampByte((298 * c + 516 * d + 128) >> 8);
  const uint8_t a = 255;
  // Little-endian words: the least significant byte comes first.
  switch (type) {
    case Type::kARGB:
      pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = a;
      break;
    case Type::kBGRA:
      pixel[0] = a, pixel[1] = r, pixel[2] = g, pixel[3] = b;
      break;
    case Type::kABGR:
      pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = a;
      break;
    case Type::kRGBA:
      pixel[0] = a, pixel[1] = b, pixel[2] = g, pixel[3] = r;
      break;
  }
}

}  // namespace libwebrtc
