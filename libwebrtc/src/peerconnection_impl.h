#ifndef LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_
#define LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "observer_slot.h"
#include "rtc_peerconnection.h"
#include "base/task_queue.h"

namespace libwebrtc {

// One peer connection. Its notices and completions run on the factory's
// signalling thread, which the connection keeps alive while it exists.
// Session descriptions, ICE and statistics collection come in later steps
// of this stand-in: until then the description operations complete with
// failure and the statistics with an empty report list.
class PeerConnectionImpl : public RTCPeerConnection {
 public:
  PeerConnectionImpl(const RTCConfiguration& configuration,
                     scoped_refptr<RTCMediaConstraints> constraints,
                     std::shared_ptr<TaskQueue> signaling_thread);
  ~PeerConnectionImpl() override;

  void RegisterRTCPeerConnectionObserver(RTCPeerConnectionObserver* observer) override;
  void DeRegisterRTCPeerConnectionObserver() override;
  bool IsInitialized() const override;
  RTCSignalingState signaling_state() const override;
  RTCIceGatheringState ice_gathering_state() const override;
  RTCIceConnectionState ice_connection_state() const override;
  void Close() override;

  scoped_refptr<RTCRtpTransceiver> AddTransceiver(
      scoped_refptr<RTCMediaTrack> track, scoped_refptr<RTCRtpTransceiverInit> init) override;
  scoped_refptr<RTCRtpTransceiver> AddTransceiver(RTCMediaType media_type) override;
  scoped_refptr<RTCRtpSender> AddTrack(scoped_refptr<RTCMediaTrack> track,
                                       const vector<string>& stream_ids) override;
  bool RemoveTrack(scoped_refptr<RTCRtpSender> sender) override;
  vector<scoped_refptr<RTCRtpTransceiver>> transceivers() const override;
  vector<scoped_refptr<RTCRtpSender>> senders() const override;
  vector<scoped_refptr<RTCRtpReceiver>> receivers() const override;

  bool AddCandidate(const string& mid, int mline_index, const string& candidate) override;
  void CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                   scoped_refptr<RTCMediaConstraints> constraints) override;
  void CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                    scoped_refptr<RTCMediaConstraints> constraints) override;
  void SetLocalDescription(const string& sdp, const string& type, OnSetSdpSuccess success,
                           OnSetSdpFailure failure) override;
  void SetRemoteDescription(const string& sdp, const string& type, OnSetSdpSuccess success,
                            OnSetSdpFailure failure) override;
  bool GetStats(OnStatsCollectorSuccess success, OnStatsCollectorFailure failure) override;

 private:
  // Adds a transceiver for a track or, with a null track, for `media_type`;
  // null after Close.
  scoped_refptr<RTCRtpTransceiver> addTransceiver(RTCMediaType media_type,
                                                  scoped_refptr<RTCMediaTrack> track,
                                                  RTCRtpTransceiverDirection direction);
  scoped_refptr<RTCRtpSender> reuseIdleSender(RTCMediaType media_type,
                                              scoped_refptr<RTCMediaTrack> track);
  bool isClosed() const;
  std::string logPrefix() const;
  // Runs the failure handler of an operation on the signalling thread.
  template <typename Failure>
  void failLater(Failure failure, std::string error);
  void notifyRenegotiationNeeded();

  const RTCConfiguration configuration_;
  const scoped_refptr<RTCMediaConstraints> constraints_;
  const std::shared_ptr<TaskQueue> signaling_thread_;
  ObserverSlot<RTCPeerConnectionObserver> observer_;

  mutable std::mutex mutex_;
  RTCSignalingState signaling_state_ = RTCSignalingState::kStable;  // guarded by mutex_
  std::vector<scoped_refptr<RTCRtpTransceiver>> transceivers_;      // guarded by mutex_
  int next_track_number_ = 1;                                       // guarded by mutex_
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_
