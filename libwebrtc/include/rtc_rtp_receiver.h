#ifndef LIBWEBRTC_RTC_RTP_RECEIVER_H_
#define LIBWEBRTC_RTC_RTP_RECEIVER_H_

#include "rtc_media_track.h"
#include "rtc_ref_count.h"
#include "rtc_rtp_receiver_observer.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Receives one remote track over a transceiver.
class RTCRtpReceiver : public RefCountInterface {
 public:
  virtual string id() const = 0;
  virtual RTCMediaType media_type() const = 0;
  virtual scoped_refptr<RTCMediaTrack> track() const = 0;
  // Replaces the observer; null removes it. When the call returns the old
  // observer is not running and will not be called again.
  virtual void SetObserver(RTCRtpReceiverObserver* observer) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_RECEIVER_H_
