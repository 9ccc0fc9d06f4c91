#ifndef VELTO_VIDEO_STACKVIDEOFRAME_H
#define VELTO_VIDEO_STACKVIDEOFRAME_H

#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "velto_video_renderer.h"

namespace Velto {

// The host's view of one media library frame, built on the stack for one
// renderer call: it holds a reference instead of copying the picture, and
// releases it when the call returns.
class StackVideoFrame final : public IVideoFrame {
 public:
  explicit StackVideoFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame);
  ~StackVideoFrame() = default;

  StackVideoFrame(const StackVideoFrame&) = delete;
  StackVideoFrame& operator=(const StackVideoFrame&) = delete;

  // IVideoFrame
  int width() const override;
  int height() const override;
  libwebrtc::RTCVideoFrame::VideoRotation rotation() const override;
  int convertToARGB(libwebrtc::RTCVideoFrame::Type type, uint8_t* buffer, int destWidth,
                    int destHeight, int destStride) override;

 private:
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame;
};

}  // namespace Velto

#endif
