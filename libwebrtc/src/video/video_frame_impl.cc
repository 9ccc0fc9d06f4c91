/*
 * Builds, copies, turns, scales and converts I420 pictures. New pictures go through allocate(),
 * which refuses bad sizes and stamps the current time. make() then paints it black, while
 * copyOf(), rotated() and scaled() fill the planes through libyuv. The last two replace the fresh
 * stamp with the source's, so a reworked picture keeps its place in time. ConvertToARGB() scales
 * first when the sizes differ, then converts to the packed layout asked for.
 */
#include "video/video_frame_impl.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <chrono>
#include <cstring>

#include "base/ref_counted_object.h"

namespace libwebrtc {

namespace {

// Black in video range (ITU-R BT.601).
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kNeutralChroma = 128;

// The steady clock does not jump when the wall clock is set, so differences between stamps are
// usable as frame spacing. The value is no time of day.
int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The upper limit also keeps the int plane offsets in the header from overflowing: 4096x4096 needs
// 16777216 luma bytes and 2 * 4194304 chroma bytes, far below the int range.
bool fits(int width, int height) {
  return width >= 1 && height >= 1 && width <= VideoFrameImpl::kMaxSide &&
         height <= VideoFrameImpl::kMaxSide;
}

using I420ToPacked = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                             uint8_t*, int, int, int);

// libyuv names its packed layouts as this header does: by the 32-bit word,
// stored little-endian.
I420ToPacked converterFor(RTCVideoFrame::Type type) {
  switch (type) {
    case RTCVideoFrame::Type::kBGRA:
      return libyuv::I420ToBGRA;
    case RTCVideoFrame::Type::kABGR:
      return libyuv::I420ToABGR;
    case RTCVideoFrame::Type::kRGBA:
      return libyuv::I420ToRGBA;
    // kARGB leaves the switch, so it shares the final return with a value outside the enum, and
    // the result is never a null function pointer.
    case RTCVideoFrame::Type::kARGB:
      break;
  }
  return libyuv::I420ToARGB;
}

}  // namespace

scoped_refptr<RTCVideoFrame> RTCVideoFrame::Create(int width, int height) {
  return VideoFrameImpl::make(width, height);
}

scoped_refptr<RTCVideoFrame> RTCVideoFrame::Create(int width, int height, const uint8_t* data_y,
                                                   int stride_y, const uint8_t* data_u,
                                                   int stride_u, const uint8_t* data_v,
                                                   int stride_v) {
  // Rounded up, since an odd last column still needs a chroma sample: width 5 needs chroma strides
  // of at least 3. copyOf() does not check strides, so they are checked here; the size itself is
  // left to allocate().
  const int chroma_width = (width + 1) / 2;
  if (data_y == nullptr || data_u == nullptr || data_v == nullptr || stride_y < width ||
      stride_u < chroma_width || stride_v < chroma_width) {
    return nullptr;
  }
  return VideoFrameImpl::copyOf(width, height, data_y, stride_y, data_u, stride_u, data_v,
                                stride_v);
}

// Does not check the size; allocate() does that before it gets here. A 5x3 picture takes 15 bytes
// of Y and 3 * 2 bytes for each of U and V, 27 in all. The cast to size_t comes before the
// multiplication so that it is done in the wide type.
VideoFrameImpl::VideoFrameImpl(int width, int height, int64_t timestamp_us)
    : width_(width),
      height_(height),
      timestamp_us_(timestamp_us),
      buffer_(new uint8_t[static_cast<size_t>(width) * height +
                          2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)]) {}

scoped_refptr<VideoFrameImpl> VideoFrameImpl::allocate(int width, int height) {
  if (!fits(width, height)) {
    return nullptr;
  }
  return makeRefCounted<VideoFrameImpl>(width, height, nowUs());
}

scoped_refptr<VideoFrameImpl> VideoFrameImpl::make(int width, int height) {
  auto frame = allocate(width, height);
  if (frame) {
    std::memset(frame->mutableY(), kBlackY, static_cast<size_t>(frame->StrideY()) * height);
    // One fill covers both chroma planes, because V starts right where U ends and has the same
    // size. Changing the plane layout would break this.
    std::memset(frame->mutableU(), kNeutralChroma,
                2 * static_cast<size_t>(frame->StrideU()) * frame->chromaHeight());
  }
  return frame;
}

scoped_refptr<VideoFrameImpl> VideoFrameImpl::copyOf(int width, int height, const uint8_t* y,
                                                     int stride_y, const uint8_t* u, int stride_u,
                                                     const uint8_t* v, int stride_v) {
  auto frame = allocate(width, height);
  if (frame) {
    libyuv::I420Copy(y, stride_y, u, stride_u, v, stride_v, frame->mutableY(), frame->StrideY(),
                     frame->mutableU(), frame->StrideU(), frame->mutableV(), frame->StrideV(),
                     width, height);
  }
  return frame;
}

scoped_refptr<VideoFrameImpl> VideoFrameImpl::rotated(const RTCVideoFrame& frame, int degrees) {
  // A quarter turn swaps the sides: 640x480 turned by 90 becomes 480x640. The call below still
  // takes the source's width and height.
  const bool swaps = degrees == 90 || degrees == 270;
  auto turned =
      allocate(swaps ? frame.height() : frame.width(), swaps ? frame.width() : frame.height());
  if (!turned) {
    return nullptr;
  }
  // The cast works because libyuv's RotationMode values are the degrees themselves, so `degrees`
  // must be 0, 90, 180 or 270.
  libyuv::I420Rotate(frame.DataY(), frame.StrideY(), frame.DataU(), frame.StrideU(), frame.DataV(),
                     frame.StrideV(), turned->mutableY(), turned->StrideY(), turned->mutableU(),
                     turned->StrideU(), turned->mutableV(), turned->StrideV(), frame.width(),
                     frame.height(), static_cast<libyuv::RotationMode>(degrees));
  turned->setTimestampUs(frame.timestamp_us());
  return turned;
}

scoped_refptr<VideoFrameImpl> VideoFrameImpl::scaled(const RTCVideoFrame& frame, int width,
                                                     int height) {
  auto resized = allocate(width, height);
  if (!resized) {
    return nullptr;
  }
  libyuv::I420Scale(frame.DataY(), frame.StrideY(), frame.DataU(), frame.StrideU(), frame.DataV(),
                    frame.StrideV(), frame.width(), frame.height(), resized->mutableY(),
                    resized->StrideY(), resized->mutableU(), resized->StrideU(),
                    resized->mutableV(), resized->StrideV(), width, height, libyuv::kFilterBox);
  resized->setTimestampUs(frame.timestamp_us());
  return resized;
}

int VideoFrameImpl::ConvertToARGB(Type type, uint8_t* dst_argb, int dst_stride_argb, int dest_width,
                                  int dest_height) {
  // Dividing the stride, rather than multiplying the width by 4, avoids overflow for a huge width.
  // A stride of 2560 holds at most 640 pixels.
  if (dst_argb == nullptr || dest_width < 1 || dest_height < 1 ||
      dst_stride_argb / 4 < dest_width) {
    return -1;
  }
  const RTCVideoFrame* source = this;
  // Declared outside the block so that the scaled picture lives until the conversion below has
  // read it through `source`.
  scoped_refptr<VideoFrameImpl> resized;
  if (dest_width != width_ || dest_height != height_) {
    resized = scaled(*this, dest_width, dest_height);
    if (!resized) {
      return -1;
    }
    source = resized.get();
  }
  return converterFor(type)(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(),
                            source->DataV(), source->StrideV(), dst_argb, dst_stride_argb,
                            dest_width, dest_height) == 0
             ? 0
             : -1;
}

}  // namespace libwebrtc
