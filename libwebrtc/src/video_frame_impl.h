#ifndef LIBWEBRTC_SRC_VIDEO_FRAME_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_FRAME_IMPL_H_

#include <cstdint>
#include <vector>

#include "rtc_video_frame.h"

namespace libwebrtc {

// An I420 picture in one buffer with tightly packed planes. Immutable once
// made, so renderers on any thread may read it.
class VideoFrameImpl : public RTCVideoFrame {
 public:
  VideoFrameImpl(int width, int height, int64_t timestamp_us);

  int width() const override { return width_; }
  int height() const override { return height_; }
  VideoRotation rotation() const override { return VideoRotation::kVideoRotation_0; }
  int64_t timestamp_us() const override { return timestamp_us_; }
  const uint8_t* DataY() const override { return buffer_.data(); }
  const uint8_t* DataU() const override { return DataY() + StrideY() * height_; }
  const uint8_t* DataV() const override { return DataU() + StrideU() * chromaHeight(); }
  int StrideY() const override { return width_; }
  int StrideU() const override { return (width_ + 1) / 2; }
  int StrideV() const override { return StrideU(); }
  int ConvertToARGB(Type type, uint8_t* dst_argb, int dst_stride_argb, int dest_width,
                    int dest_height) override;

  // Fills the planes while the frame is being made.
  uint8_t* mutableY() { return buffer_.data(); }
  uint8_t* mutableU() { return mutableY() + StrideY() * height_; }
  uint8_t* mutableV() { return mutableU() + StrideU() * chromaHeight(); }
  int chromaHeight() const { return (height_ + 1) / 2; }

 private:
  void writePixel(Type type, int x, int y, uint8_t* pixel) const;

  const int width_;
  const int height_;
  const int64_t timestamp_us_;
  std::vector<uint8_t> buffer_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_FRAME_IMPL_H_
