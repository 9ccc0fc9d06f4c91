#ifndef LIBWEBRTC_RTC_VIDEO_TRACK_H_
#define LIBWEBRTC_RTC_VIDEO_TRACK_H_

#include "rtc_media_track.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc {

class RTCVideoTrack : public RTCMediaTrack {
 public:
  // The renderer receives every frame of the track (decoded frames of a
  // remote track, captured frames of a local one) until it is removed.
  // Adding a renderer twice has no further effect.
  virtual void AddRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
  // When it returns the renderer is not running and will not be called again.
  virtual void RemoveRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_TRACK_H_
