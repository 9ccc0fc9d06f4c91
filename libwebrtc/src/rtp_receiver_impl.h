/*
 * Declares the receiver object that pairs fixed identity and track with a replaceable observer.
 * The application side reads and observes it through RTCRtpReceiver, while the library side drives
 * the notify methods.
 */
#ifndef LIBWEBRTC_SRC_RTP_RECEIVER_IMPL_H_
#define LIBWEBRTC_SRC_RTP_RECEIVER_IMPL_H_

#include "observer_slot.h"
#include "rtc_rtp_receiver.h"

namespace libwebrtc {

class RtpReceiverImpl : public RTCRtpReceiver {
 public:
  RtpReceiverImpl(const string& id, RTCMediaType media_type, scoped_refptr<RTCMediaTrack> track);

  string id() const override;
  RTCMediaType media_type() const override;
  scoped_refptr<RTCMediaTrack> track() const override;
  void SetObserver(RTCRtpReceiverObserver* observer) override;

  // The peer connection's signalling thread reports what the receiver's
  // channel noticed.
  void notifyFirstPacketReceived();
  void notifyDtmfReceived(int code);

 private:
  // The const members are set once by the constructor, so their getters need no lock.
  const string id_;
  const RTCMediaType media_type_;
  const scoped_refptr<RTCMediaTrack> track_;
  ObserverSlot<RTCRtpReceiverObserver> observer_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_RECEIVER_IMPL_H_
