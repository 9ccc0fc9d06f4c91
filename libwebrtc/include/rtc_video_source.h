#ifndef LIBWEBRTC_RTC_VIDEO_SOURCE_H_
#define LIBWEBRTC_RTC_VIDEO_SOURCE_H_

#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc {

// The local video of one capturer, shared by every track made from it.
class RTCVideoSource : public RefCountInterface {
 public:
  // 1 starts the capturer, 0 stops it.
  virtual void SetState(int running) = 0;
  virtual int State() const = 0;

  // Local preview: the renderer receives every captured frame.
  virtual void AddRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
  virtual void RemoveRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_SOURCE_H_
