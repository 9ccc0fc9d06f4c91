#ifndef LIBWEBRTC_RTC_RTP_TRANSCEIVER_H_
#define LIBWEBRTC_RTC_RTP_TRANSCEIVER_H_

#include "rtc_ref_count.h"
#include "rtc_rtp_receiver.h"
#include "rtc_rtp_sender.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// One m-line of a peer connection: a sender and a receiver of one media kind.
class RTCRtpTransceiver : public RefCountInterface {
 public:
  virtual RTCMediaType media_type() const = 0;
  // Empty until a description has given the m-line its mid.
  virtual string mid() const = 0;
  virtual RTCRtpTransceiverDirection direction() const = 0;
  // The empty text on success, otherwise why the direction was refused.
  virtual string SetDirectionWithError(RTCRtpTransceiverDirection direction) = 0;
  // The direction the last negotiation settled on; kInactive before it.
  virtual RTCRtpTransceiverDirection current_direction() const = 0;
  virtual scoped_refptr<RTCRtpSender> sender() const = 0;
  virtual scoped_refptr<RTCRtpReceiver> receiver() const = 0;
  // Orders the codecs of the next descriptions after these names (as in SDP,
  // e.g. "opus", "PCMU", "VP8"); an empty list restores the engine's order.
  // The empty text on success, otherwise why the list was refused.
  virtual string SetCodecPreferences(const vector<string>& codec_names) = 0;
  virtual vector<string> codec_preferences() const = 0;
  virtual void StopStandard() = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_TRANSCEIVER_H_
