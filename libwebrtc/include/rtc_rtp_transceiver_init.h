/*
 * Bundles the direction, stream ids and send encodings for a new transceiver. The filled object
 * goes to the AddTransceiver overload that takes a track; the overload taking only a media type
 * has no place for it.
 */
#ifndef LIBWEBRTC_RTC_RTP_TRANSCEIVER_INIT_H_
#define LIBWEBRTC_RTC_RTP_TRANSCEIVER_INIT_H_

#include "rtc_export.h"
#include "rtc_ref_count.h"
#include "rtc_rtp_encoding_parameters.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// How RTCPeerConnection::AddTransceiver sets up a new transceiver.
class RTCRtpTransceiverInit : public RefCountInterface {
 public:
  LIBWEBRTC_API static scoped_refptr<RTCRtpTransceiverInit> Create(
      RTCRtpTransceiverDirection direction, const vector<string>& stream_ids,
      const vector<scoped_refptr<RTCRtpEncodingParameters>>& send_encodings);

  virtual RTCRtpTransceiverDirection direction() const = 0;
  virtual void set_direction(RTCRtpTransceiverDirection direction) = 0;
  virtual vector<string> stream_ids() const = 0;
  virtual void set_stream_ids(const vector<string>& stream_ids) = 0;
  virtual vector<scoped_refptr<RTCRtpEncodingParameters>> send_encodings() const = 0;
  // Elements are counted references, so a copy of this list shares its encoding objects, and a
  // change made through one copy shows in the other.
  virtual void set_send_encodings(
      const vector<scoped_refptr<RTCRtpEncodingParameters>>& send_encodings) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_TRANSCEIVER_INIT_H_
