#ifndef LIBWEBRTC_RTC_AUDIO_TRACK_H_
#define LIBWEBRTC_RTC_AUDIO_TRACK_H_

#include "rtc_media_track.h"

namespace libwebrtc {

class RTCAudioTrack : public RTCMediaTrack {
 public:
  // 0.0 silent to 10.0; 1.0 unchanged. Applies to remote tracks.
  virtual void SetVolume(double volume) = 0;
  // Records the track's audio into a WAV file; an empty path stops.
  // Returns true when recording started or stopped as asked.
  virtual bool SetRecordingPath(const string& path) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_AUDIO_TRACK_H_
