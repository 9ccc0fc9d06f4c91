#ifndef LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_
#define LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_transceiver_media.h"
#include "base/mutex.h"
#include "base/task_queue.h"
#include "dtls_certificate.h"
#include "media/media_engine.h"
#include "network_thread.h"
#include "observer_slot.h"
#include "pc/description_factory.h"
#include "pc/negotiation.h"
#include "peer_transport.h"
#include "rtc_peerconnection.h"
#include "rtp_transceiver_impl.h"
#include "sdp/session_description.h"
#include "video/video_settings.h"
#include "video_transceiver_media.h"

namespace libwebrtc {

// What a factory gives each of its peer connections.
struct PeerConnectionEnvironment {
  std::shared_ptr<TaskQueue> signaling_thread;
  std::shared_ptr<MediaEngine> engine;
  std::shared_ptr<NetworkThread> network_thread;
  std::shared_ptr<const DtlsCertificate> certificate;
  // Addresses to gather on; empty for every interface.
  std::vector<std::string> local_addresses;
  VideoSettings video_settings;
};

// One WebRTC session with one remote peer, audio carried by the factory's
// engine, video by channels of its own, over transports of its own.
//
// Threads: the API may be called from any thread. The description and
// statistics operations run on the factory's signalling thread, in the
// order they were asked for, and answer there; so do the observer notices.
// The state below belongs to mutex_, which no observer is ever called
// under. Transports report on the network thread and are heard through
// `self_`, which Close() empties so that nothing reaches the connection
// after it returns.
class PeerConnectionImpl : public RTCPeerConnection, private PeerTransportListener {
 public:
  PeerConnectionImpl(const RTCConfiguration& configuration,
                     scoped_refptr<RTCMediaConstraints> constraints,
                     PeerConnectionEnvironment environment);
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
  // One m-line: its transceiver (null for a kind nothing here takes), its
  // transport when it has one of its own, its audio channel.
  struct MediaLine {
    scoped_refptr<RtpTransceiverImpl> transceiver;
    std::string kind;
    std::string mid;  // empty until a description names the m-line
    uint32_t ssrc = 0;
    std::unique_ptr<PeerTransport> transport;
    bool gathering_started = false;
    size_t carrier = 0;  // the m-line whose transport carries this one
    std::unique_ptr<AudioTransceiverMedia> audio;
    std::unique_ptr<VideoTransceiverMedia> video;
    int max_bitrate_bps = 0;  // of the sender's first encoding, 0 for none
    RTCIceGatheringState gathering = RTCIceGatheringState::kNew;
    RTCIceConnectionState ice = RTCIceConnectionState::kNew;
    std::string remote_ice_ufrag;  // of the last negotiation
  };
  struct PendingCandidate {
    std::string mid;
    int mline_index;
    std::string candidate;
  };
  struct Outcome {
    std::string error;  // empty on success
    std::string sdp;
    std::vector<std::function<void()>> notices;  // run after the lock is dropped
    std::vector<MediaLine> released;             // let go after the lock is dropped
  };
  using Operation = std::function<Outcome(PeerConnectionImpl&)>;
  using Completion = std::function<void(const Outcome&)>;

  // Runs `operation` on the signalling thread (it takes mutex_), then its
  // notices, then `completion` with its outcome; once LibWebRTC::Terminate
  // has stopped that thread, `completion` hears that instead.
  void postOperation(const char* name, Operation operation, Completion completion);
  static Completion descriptionCompletion(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                                          const char* type);
  static Completion settingCompletion(OnSetSdpSuccess success, OnSetSdpFailure failure);

  // Signalling thread, under mutex_.
  Outcome createOffer(const scoped_refptr<RTCMediaConstraints>& constraints)
      WEBRTC_REQUIRES(mutex_);
  Outcome createAnswer() WEBRTC_REQUIRES(mutex_);
  Outcome setLocal(const std::string& sdp, const std::string& type) WEBRTC_REQUIRES(mutex_);
  Outcome setRemote(const std::string& sdp, const std::string& type) WEBRTC_REQUIRES(mutex_);
  std::string applyNegotiation(const sdp::SessionDescription& local,
                               const sdp::SessionDescription& remote, bool local_is_offer)
      WEBRTC_REQUIRES(mutex_);
  std::string applyTransportOf(size_t index, const NegotiatedMedia& media) WEBRTC_REQUIRES(mutex_);
  // Closes the line's transport. It stays until Close(): audio channels may
  // still hold it as their sink until their next configuration reaches the
  // engine's worker, and a closed transport sends nothing.
  void retireTransport(MediaLine& line) WEBRTC_REQUIRES(mutex_);
  void applyAudio(size_t index, const NegotiatedMedia& media) WEBRTC_REQUIRES(mutex_);
  void applyVideo(size_t index, const NegotiatedMedia& media) WEBRTC_REQUIRES(mutex_);
  std::string associateRemoteOffer(const sdp::SessionDescription& offer, Outcome& outcome)
      WEBRTC_REQUIRES(mutex_);
  void ensureReceiveTransceivers(const scoped_refptr<RTCMediaConstraints>& constraints)
      WEBRTC_REQUIRES(mutex_);
  void assignMids() WEBRTC_REQUIRES(mutex_);
  bool isMidInUse(const std::string& mid) const WEBRTC_REQUIRES(mutex_);
  // Whether line `index` is stopped and the current descriptions reject its
  // m-line, so that a new transceiver may take the m-line over.
  bool isRecyclable(size_t index) const WEBRTC_REQUIRES(mutex_);
  // Gives each recyclable m-line to a transceiver added since the last
  // offer; the stopped line leaves the connection.
  void recycleRejectedLines(Outcome& outcome) WEBRTC_REQUIRES(mutex_);
  // Takes a stopped line out of the connection: its transport closes, its
  // media go with `outcome`.
  void releaseLine(MediaLine&& line, Outcome& outcome) WEBRTC_REQUIRES(mutex_);
  std::string ensureTransport(size_t index, MediaSecurity security, bool rtcp_mux)
      WEBRTC_REQUIRES(mutex_);
  LocalMediaInfo localMediaOf(const MediaLine& line) const WEBRTC_REQUIRES(mutex_);
  LocalTransportInfo localTransportOf(size_t index) const WEBRTC_REQUIRES(mutex_);
  void startGathering(MediaLine& line) WEBRTC_REQUIRES(mutex_);
  void setSignalingState(RTCSignalingState state, Outcome& outcome) WEBRTC_REQUIRES(mutex_);
  void addPendingCandidates() WEBRTC_REQUIRES(mutex_);
  bool addCandidateNow(const PendingCandidate& candidate) WEBRTC_REQUIRES(mutex_);
  MediaLine* lineFor(const std::string& mid, int mline_index) WEBRTC_REQUIRES(mutex_);

  // Any thread.
  scoped_refptr<RTCRtpTransceiver> addTransceiver(RTCMediaType media_type,
                                                  scoped_refptr<RTCMediaTrack> track,
                                                  RTCRtpTransceiverDirection direction,
                                                  int max_bitrate_bps = 0);
  bool isClosed() const;
  std::string logPrefix() const;
  template <typename Failure>
  void failLater(Failure failure, std::string error);
  // False once LibWebRTC::Terminate has stopped the signalling thread.
  bool post(std::function<void(PeerConnectionImpl&)> task);
  void notify(std::function<void(RTCPeerConnectionObserver&)> notice);
  void notifyRenegotiationNeeded();

  // PeerTransportListener, on the network thread: each posts its notice.
  void onLocalCandidate(PeerTransport& transport, const std::string& candidate) override;
  void onGatheringState(PeerTransport& transport, RTCIceGatheringState state) override;
  void onIceConnectionState(PeerTransport& transport, RTCIceConnectionState state) override;
  void onSelectedPair(PeerTransport& transport, int component, const std::string& local,
                      const std::string& remote) override;
  void onSecurityFailed(PeerTransport& transport, const std::string& reason) override;
  // Posts a line's new state to the signalling thread's `changed`.
  template <typename State>
  void postLineState(PeerTransport& transport, State state,
                     void (PeerConnectionImpl::*changed)(size_t, State));
  // Their signalling-thread halves.
  void gatheringChanged(size_t index, RTCIceGatheringState state);
  void iceStateChanged(size_t index, RTCIceConnectionState state);
  // Takes mutex_: stores line `index`'s state and combines those of the
  // lines with a transport; the combination when it differs from
  // `connection_state` (which it replaces), nothing otherwise.
  template <typename State>
  std::optional<State> recordLineState(size_t index, State state, State MediaLine::*line_state,
                                       State (*combine)(const std::vector<State>&),
                                       State PeerConnectionImpl::*connection_state);

  void collectStats(OnStatsCollectorSuccess success);

  const RTCConfiguration configuration_;
  const scoped_refptr<RTCMediaConstraints> constraints_;
  const PeerConnectionEnvironment environment_;
  const std::string cname_;
  ObserverSlot<RTCPeerConnectionObserver> observer_;
  // This connection for the posted notices of its transports; emptied by Close().
  const std::shared_ptr<ObserverSlot<PeerConnectionImpl>> self_;

  mutable Mutex mutex_;
  RTCSignalingState signaling_state_ WEBRTC_GUARDED_BY(mutex_) = RTCSignalingState::kStable;
  std::vector<MediaLine> lines_ WEBRTC_GUARDED_BY(mutex_);
  DescriptionFactory description_factory_ WEBRTC_GUARDED_BY(mutex_);
  bool has_local_ WEBRTC_GUARDED_BY(mutex_) = false;
  bool has_remote_ WEBRTC_GUARDED_BY(mutex_) = false;
  sdp::SessionDescription local_ WEBRTC_GUARDED_BY(mutex_);   // the last set
  sdp::SessionDescription remote_ WEBRTC_GUARDED_BY(mutex_);  // the last set
  // Waiting for a transport.
  std::vector<PendingCandidate> candidates_ WEBRTC_GUARDED_BY(mutex_);
  RTCIceGatheringState gathering_ WEBRTC_GUARDED_BY(mutex_) = RTCIceGatheringState::kNew;
  RTCIceConnectionState ice_ WEBRTC_GUARDED_BY(mutex_) = RTCIceConnectionState::kNew;
  int next_mid_ WEBRTC_GUARDED_BY(mutex_) = 0;
  std::vector<std::unique_ptr<PeerTransport>> retired_transports_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PEERCONNECTION_IMPL_H_
