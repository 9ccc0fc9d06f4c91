/*
 * Carries the options for creating a transceiver: its direction, stream ids and send encodings.
 * The constructor fills them and the setters replace them whole, without checking them. There is
 * no lock, so a setter must not overlap with another thread's access.
 */
#ifndef LIBWEBRTC_SRC_RTP_TRANSCEIVER_INIT_IMPL_H_
#define LIBWEBRTC_SRC_RTP_TRANSCEIVER_INIT_IMPL_H_

#include "rtc_rtp_transceiver_init.h"

namespace libwebrtc {

class RtpTransceiverInitImpl : public RTCRtpTransceiverInit {
 public:
  RtpTransceiverInitImpl(RTCRtpTransceiverDirection direction, const vector<string>& stream_ids,
                         const vector<scoped_refptr<RTCRtpEncodingParameters>>& send_encodings)
      : direction_(direction), stream_ids_(stream_ids), send_encodings_(send_encodings) {}

  RTCRtpTransceiverDirection direction() const override { return direction_; }
  void set_direction(RTCRtpTransceiverDirection direction) override { direction_ = direction; }
  vector<string> stream_ids() const override { return stream_ids_; }
  void set_stream_ids(const vector<string>& stream_ids) override { stream_ids_ = stream_ids; }
  vector<scoped_refptr<RTCRtpEncodingParameters>> send_encodings() const override {
    return send_encodings_;
  }
  void set_send_encodings(
      const vector<scoped_refptr<RTCRtpEncodingParameters>>& send_encodings) override {
    send_encodings_ = send_encodings;
  }

 private:
  RTCRtpTransceiverDirection direction_;
  vector<string> stream_ids_;
  // The elements are references to encoding objects. A caller that keeps one and changes it later
  // changes what this record describes as well.
  vector<scoped_refptr<RTCRtpEncodingParameters>> send_encodings_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_TRANSCEIVER_INIT_IMPL_H_
