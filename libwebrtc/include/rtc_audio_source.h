#ifndef LIBWEBRTC_RTC_AUDIO_SOURCE_H_
#define LIBWEBRTC_RTC_AUDIO_SOURCE_H_

#include "rtc_ref_count.h"

namespace libwebrtc {

// The local microphone audio as the audio engine prepares it for sending.
class RTCAudioSource : public RefCountInterface {
 public:
  virtual int channels() const = 0;
  virtual int processing() const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_AUDIO_SOURCE_H_
