/*
 * Stands in for a media library frame so that tests can follow reference counting and conversion
 * calls without real pixels. Size and rotation come from the constructor, the planes are null with
 * zero strides, and the adapter's AddRef and Release calls move a counter that tests read back.
 */
#ifndef VELTO_TESTS_VIDEO_FAKEVIDEOFRAME_H
#define VELTO_TESTS_VIDEO_FAKEVIDEOFRAME_H

#include <atomic>
#include <cstdint>

#include "rtc_video_frame.h"

namespace Velto {

// A media library frame that counts its references and records the last
// conversion it was asked for. Tests keep it alive themselves: the count only
// shows who holds it.
class FakeVideoFrame : public libwebrtc::RTCVideoFrame {
 public:
  struct Conversion {
    Type type = Type::kARGB;
    uint8_t* buffer = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
  };

  FakeVideoFrame(int width, int height, VideoRotation rotation)
      : frameWidth(width), frameHeight(height), frameRotation(rotation) {}
  ~FakeVideoFrame() override = default;

  int AddRef() const override { return ++references; }
  // Reaching zero deletes nothing, so frames can live on the test's stack and be delivered again.
  int Release() const override { return --references; }
  int referenceCount() const { return references; }

  int width() const override { return frameWidth; }
  int height() const override { return frameHeight; }
  VideoRotation rotation() const override { return frameRotation; }
  int64_t timestamp_us() const override { return 0; }
  const uint8_t* DataY() const override { return nullptr; }
  const uint8_t* DataU() const override { return nullptr; }
  const uint8_t* DataV() const override { return nullptr; }
  int StrideY() const override { return 0; }
  int StrideU() const override { return 0; }
  int StrideV() const override { return 0; }

  // Writes nothing to `buffer`; the result is computed from the arguments, so stride 8 and height
  // 3 give 24.
  int ConvertToARGB(Type type, uint8_t* buffer, int stride, int width, int height) override {
    last = {type, buffer, stride, width, height};
    return stride * height;
  }

  Conversion last;

 private:
  int frameWidth;
  int frameHeight;
  VideoRotation frameRotation;
  // Mutable because AddRef and Release are const, and atomic because a frame may be delivered on
  // one thread and examined on another.
  mutable std::atomic<int> references{0};
};

}  // namespace Velto

#endif
