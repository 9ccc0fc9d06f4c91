#ifndef LIBWEBRTC_RTC_PEERCONNECTION_H_
#define LIBWEBRTC_RTC_PEERCONNECTION_H_

#include "portable_function.h"
#include "rtc_ice_candidate.h"
#include "rtc_media_constraints.h"
#include "rtc_media_stats.h"
#include "rtc_media_track.h"
#include "rtc_peerconnection_observer.h"
#include "rtc_ref_count.h"
#include "rtc_rtp_sender.h"
#include "rtc_rtp_transceiver.h"
#include "rtc_rtp_transceiver_init.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Completion handlers of the asynchronous operations. Exactly one of the
// pair given to an operation is called, once, on the signalling thread.
using OnSdpCreateSuccess = portable::function<void(const string& sdp, const string& type)>;
using OnSdpCreateFailure = portable::function<void(const char* error)>;
using OnSetSdpSuccess = portable::function<void()>;
using OnSetSdpFailure = portable::function<void(const char* error)>;
using OnStatsCollectorSuccess =
    portable::function<void(const vector<scoped_refptr<MediaRTCStats>>& reports)>;
using OnStatsCollectorFailure = portable::function<void(const char* error)>;

// One WebRTC session with one remote peer. Thread-safe; notices and
// completions arrive on the connection's signalling thread.
class RTCPeerConnection : public RefCountInterface {
 public:
  // Replaces the observer; null removes it. When the call returns the old
  // observer is not running and will not be called again.
  virtual void RegisterRTCPeerConnectionObserver(RTCPeerConnectionObserver* observer) = 0;
  virtual void DeRegisterRTCPeerConnectionObserver() = 0;

  // False when the connection could not be set up; it is then unusable.
  virtual bool IsInitialized() const = 0;
  virtual RTCSignalingState signaling_state() const = 0;
  virtual RTCIceGatheringState ice_gathering_state() const = 0;
  virtual RTCIceConnectionState ice_connection_state() const = 0;
  // Ends the session at once: the state becomes kClosed and the observer is
  // removed; pending operations complete with failure.
  virtual void Close() = 0;

  virtual scoped_refptr<RTCRtpTransceiver> AddTransceiver(
      scoped_refptr<RTCMediaTrack> track, scoped_refptr<RTCRtpTransceiverInit> init) = 0;
  virtual scoped_refptr<RTCRtpTransceiver> AddTransceiver(RTCMediaType media_type) = 0;
  // Sends the track on a transceiver of its kind (made when none is free).
  virtual scoped_refptr<RTCRtpSender> AddTrack(scoped_refptr<RTCMediaTrack> track,
                                               const vector<string>& stream_ids) = 0;
  virtual bool RemoveTrack(scoped_refptr<RTCRtpSender> sender) = 0;
  // In m-line order.
  virtual vector<scoped_refptr<RTCRtpTransceiver>> transceivers() const = 0;
  virtual vector<scoped_refptr<RTCRtpSender>> senders() const = 0;
  virtual vector<scoped_refptr<RTCRtpReceiver>> receivers() const = 0;

  // Adds a remote candidate for the m-line `mid` (or, when no m-line has that
  // mid, the m-line at `mline_index`). False when it cannot be used.
  virtual bool AddCandidate(const string& mid, int mline_index, const string& candidate) = 0;

  virtual void CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                           scoped_refptr<RTCMediaConstraints> constraints) = 0;
  virtual void CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                            scoped_refptr<RTCMediaConstraints> constraints) = 0;
  // type is "offer", "pranswer" or "answer".
  virtual void SetLocalDescription(const string& sdp, const string& type, OnSetSdpSuccess success,
                                   OnSetSdpFailure failure) = 0;
  virtual void SetRemoteDescription(const string& sdp, const string& type, OnSetSdpSuccess success,
                                    OnSetSdpFailure failure) = 0;
  virtual bool GetStats(OnStatsCollectorSuccess success, OnStatsCollectorFailure failure) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_PEERCONNECTION_H_
