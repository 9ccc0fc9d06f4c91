#ifndef LIBWEBRTC_RTC_VIDEO_CAPTURER_H_
#define LIBWEBRTC_RTC_VIDEO_CAPTURER_H_

#include <cstdint>

#include "rtc_ref_count.h"

namespace libwebrtc {

// Produces the frames of one camera (or image) for a video source.
class RTCVideoCapturer : public RefCountInterface {
 public:
  // The index reserved for reopening the capturer's current camera.
  static constexpr int32_t kReopenDeviceIndex = 777;

  virtual bool StartCapture() = 0;
  virtual bool CaptureStarted() = 0;
  virtual void StopCapture() = 0;
  // Moves capture to camera `index`; kReopenDeviceIndex reopens the current one.
  virtual void SetDeviceIndex(int32_t index) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_CAPTURER_H_
