#ifndef LIBWEBRTC_RTC_MEDIA_TRACK_H_
#define LIBWEBRTC_RTC_MEDIA_TRACK_H_

#include "rtc_ref_count.h"
#include "rtc_types.h"

namespace libwebrtc {

// One audio or video stream, local (sent) or remote (received).
class RTCMediaTrack : public RefCountInterface {
 public:
  // "audio" or "video".
  virtual string kind() const = 0;
  virtual string id() const = 0;
  virtual bool enabled() const = 0;
  // A disabled local track sends silence or black; returns true when the
  // state was applied.
  virtual bool set_enabled(bool enabled) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_MEDIA_TRACK_H_
