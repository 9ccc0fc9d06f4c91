#ifndef LIBWEBRTC_RTC_PEERCONNECTION_OBSERVER_H_
#define LIBWEBRTC_RTC_PEERCONNECTION_OBSERVER_H_

#include "rtc_ice_candidate.h"
#include "rtc_rtp_receiver.h"
#include "rtc_rtp_transceiver.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Receives the notices of one peer connection, all on its signalling thread
// and in the order they happened.
class RTCPeerConnectionObserver {
 public:
  virtual void OnSignalingStateChanged(RTCSignalingState state) = 0;
  virtual void OnPeerConnectionStateChanged(RTCPeerConnectionState state) = 0;
  virtual void OnIceGatheringStateChanged(RTCIceGatheringState state) = 0;
  virtual void OnIceConnectionStateChanged(RTCIceConnectionState state) = 0;
  // A local candidate was gathered.
  virtual void OnIceCandidate(scoped_refptr<RTCIceCandidate> candidate) = 0;
  // A local candidate could not be gathered from an ICE server.
  virtual void OnIceCandidateError(const string& address, int port, const string& url,
                                   int error_code, const string& error_text) = 0;
  // Local candidates that are no longer usable.
  virtual void OnIceCandidatesRemoved(const vector<scoped_refptr<RTCIceCandidate>>& candidates) = 0;
  virtual void OnIceConnectionReceivingChange(bool receiving) = 0;
  virtual void OnRenegotiationNeeded() = 0;
  // A remote description created a transceiver or gave it a new remote track.
  virtual void OnTrack(scoped_refptr<RTCRtpTransceiver> transceiver) = 0;
  virtual void OnAddTrack(scoped_refptr<RTCRtpReceiver> receiver) = 0;
  virtual void OnRemoveTrack(scoped_refptr<RTCRtpReceiver> receiver) = 0;
  // ICE selected another candidate pair for `component` (1 RTP, 2 RTCP);
  // the addresses are "host:port", IPv6 hosts in brackets.
  virtual void CandidatePairChanged(const string& local_address, const string& remote_address,
                                    int component) = 0;

 protected:
  virtual ~RTCPeerConnectionObserver() = default;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_PEERCONNECTION_OBSERVER_H_
