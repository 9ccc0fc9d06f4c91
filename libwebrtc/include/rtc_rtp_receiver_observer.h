#ifndef LIBWEBRTC_RTC_RTP_RECEIVER_OBSERVER_H_
#define LIBWEBRTC_RTC_RTP_RECEIVER_OBSERVER_H_

namespace libwebrtc {

// Receives the notices of one receiver on a library thread.
class RTCRtpReceiverObserver {
 public:
  // The first RTP packet of the receiver arrived.
  virtual void OnFirstPacketReceived() = 0;
  // A DTMF event arrived (RFC 4733 event code: 0-9, 10 '*', 11 '#', 12-15 A-D).
  virtual void OnDtmfReceived(int tone) = 0;

 protected:
  virtual ~RTCRtpReceiverObserver() = default;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_RECEIVER_OBSERVER_H_
