#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_FRAME_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_FRAME_IMPL_H_

#include <cstdint>
#include <memory>

#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"

namespace libwebrtc {

// An I420 picture in one buffer with tightly packed planes. Filled by the
// thread that makes it, immutable once handed on, so renderers on any
// thread may read it.
class VideoFrameImpl : public RTCVideoFrame {
 public:
  // Planes not yet set: the maker writes every pixel.
  VideoFrameImpl(int width, int height, int64_t timestamp_us);

  // A frame stamped now whose planes the caller fills; null for sizes
  // below 1 or above kMaxSide.
  static scoped_refptr<VideoFrameImpl> allocate(int width, int height);
  // A black frame stamped now; null as allocate().
  static scoped_refptr<VideoFrameImpl> make(int width, int height);
  // A copy of I420 planes whose strides are known to fit; null as allocate().
  static scoped_refptr<VideoFrameImpl> copyOf(int width, int height, const uint8_t* y, int stride_y,
                                              const uint8_t* u, int stride_u, const uint8_t* v,
                                              int stride_v);
  // The picture turned clockwise by `degrees` (0, 90, 180 or 270).
  static scoped_refptr<VideoFrameImpl> rotated(const RTCVideoFrame& frame, int degrees);
  // The picture at another size.
  static scoped_refptr<VideoFrameImpl> scaled(const RTCVideoFrame& frame, int width, int height);

  // Pictures beyond this side are refused: no codec here makes them, and a
  // peer that announces one is not followed into a huge allocation.
  static constexpr int kMaxSide = 4096;

  int width() const override { return width_; }
  int height() const override { return height_; }
  VideoRotation rotation() const override { return VideoRotation::kVideoRotation_0; }
  int64_t timestamp_us() const override { return timestamp_us_; }
  const uint8_t* DataY() const override { return buffer_.get(); }
  const uint8_t* DataU() const override { return DataY() + StrideY() * height_; }
  const uint8_t* DataV() const override { return DataU() + StrideU() * chromaHeight(); }
  int StrideY() const override { return width_; }
  int StrideU() const override { return (width_ + 1) / 2; }
  int StrideV() const override { return StrideU(); }
  int ConvertToARGB(Type type, uint8_t* dst_argb, int dst_stride_argb, int dest_width,
                    int dest_height) override;

  // Fills the planes while the frame is being made.
  uint8_t* mutableY() { return buffer_.get(); }
  uint8_t* mutableU() { return mutableY() + StrideY() * height_; }
  uint8_t* mutableV() { return mutableU() + StrideU() * chromaHeight(); }
  int chromaHeight() const { return (height_ + 1) / 2; }
  void setTimestampUs(int64_t timestamp_us) { timestamp_us_ = timestamp_us; }

 private:
  const int width_;
  const int height_;
  int64_t timestamp_us_;
  // Not zeroed: a copy or conversion overwrites all of it, and filling
  // half a megabyte first cost each frame of a call a pass over memory.
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_FRAME_IMPL_H_
