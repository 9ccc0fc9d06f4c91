/*
 * Declares the transceiver that joins one sender and one receiver under a shared media type.
 * Callers of RTCRtpTransceiver set the wanted direction and codec preferences, and the peer
 * connection feeds back the mid and the settled direction. Fields that change after construction
 * are guarded by one mutex.
 */
#ifndef LIBWEBRTC_SRC_RTP_TRANSCEIVER_IMPL_H_
#define LIBWEBRTC_SRC_RTP_TRANSCEIVER_IMPL_H_

#include "base/mutex.h"
#include "rtc_rtp_transceiver.h"

namespace libwebrtc {

class RtpTransceiverImpl : public RTCRtpTransceiver {
 public:
  RtpTransceiverImpl(RTCMediaType media_type, scoped_refptr<RTCRtpSender> sender,
                     scoped_refptr<RTCRtpReceiver> receiver, RTCRtpTransceiverDirection direction);

  RTCMediaType media_type() const override;
  string mid() const override;
  RTCRtpTransceiverDirection direction() const override;
  string SetDirectionWithError(RTCRtpTransceiverDirection direction) override;
  RTCRtpTransceiverDirection current_direction() const override;
  scoped_refptr<RTCRtpSender> sender() const override;
  scoped_refptr<RTCRtpReceiver> receiver() const override;
  string SetCodecPreferences(const vector<string>& codec_names) override;
  vector<string> codec_preferences() const override;
  void StopStandard() override;

  // Set by the peer connection when a description gives the m-line its mid
  // and when a negotiation settles its direction.
  void setMid(const string& mid);
  // Has no effect once the transceiver is stopped.
  void setCurrentDirection(RTCRtpTransceiverDirection direction);

 private:
  // These three never change after construction, so they are read without the lock.
  const RTCMediaType media_type_;
  const scoped_refptr<RTCRtpSender> sender_;
  const scoped_refptr<RTCRtpReceiver> receiver_;
  // Mutable so that the const getters can lock it.
  mutable Mutex mutex_;
  string mid_ WEBRTC_GUARDED_BY(mutex_);
  RTCRtpTransceiverDirection direction_ WEBRTC_GUARDED_BY(mutex_);
  // Stays inactive until a negotiation reports a direction, whatever direction the constructor was
  // given.
  RTCRtpTransceiverDirection current_direction_ WEBRTC_GUARDED_BY(mutex_) =
      RTCRtpTransceiverDirection::kInactive;
  vector<string> codec_preferences_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_TRANSCEIVER_IMPL_H_
