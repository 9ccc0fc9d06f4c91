#ifndef LIBWEBRTC_SRC_RTP_SENDER_IMPL_H_
#define LIBWEBRTC_SRC_RTP_SENDER_IMPL_H_

#include <functional>

#include "base/mutex.h"
#include "dtmf_sender_impl.h"
#include "rtc_rtp_sender.h"

namespace libwebrtc {

class RtpSenderImpl : public RTCRtpSender {
 public:
  // An audio sender gets a DTMF sender, a video sender none.
  RtpSenderImpl(const string& id, RTCMediaType media_type, scoped_refptr<RTCMediaTrack> track);

  string id() const override;
  RTCMediaType media_type() const override;
  scoped_refptr<RTCMediaTrack> track() const override;
  bool set_track(scoped_refptr<RTCMediaTrack> track) override;
  scoped_refptr<RTCDtmfSender> dtmf_sender() const override;
  void RequestKeyFrame() override;

  // The DTMF sender as the peer connection and the audio channel use it;
  // null for a video sender.
  DtmfSenderImpl* dtmfSenderImpl() const { return dtmf_sender_.get(); }
  // What RequestKeyFrame asks of the video channel (null: nothing).
  void setKeyFrameRequester(std::function<void()> requester);

 private:
  const string id_;
  const RTCMediaType media_type_;
  const scoped_refptr<DtmfSenderImpl> dtmf_sender_;
  mutable Mutex mutex_;
  scoped_refptr<RTCMediaTrack> track_ WEBRTC_GUARDED_BY(mutex_);
  std::function<void()> key_frame_requester_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_SENDER_IMPL_H_
