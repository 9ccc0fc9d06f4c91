#ifndef LIBWEBRTC_RTC_RTP_SENDER_H_
#define LIBWEBRTC_RTC_RTP_SENDER_H_

#include "rtc_dtmf_sender.h"
#include "rtc_media_track.h"
#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Sends one local track over a transceiver.
class RTCRtpSender : public RefCountInterface {
 public:
  virtual string id() const = 0;
  virtual RTCMediaType media_type() const = 0;
  // Null when the sender sends nothing.
  virtual scoped_refptr<RTCMediaTrack> track() const = 0;
  virtual bool set_track(scoped_refptr<RTCMediaTrack> track) = 0;
  // Null for a video sender.
  virtual scoped_refptr<RTCDtmfSender> dtmf_sender() const = 0;
  // Asks the video encoder for a key frame (a fresh full picture); a no-op
  // for audio.
  virtual void RequestKeyFrame() = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_SENDER_H_
