#include "peerconnection_impl.h"

#include <utility>

#include "audio_track_impl.h"
#include "log_dispatcher.h"
#include "ref_counted_object.h"
#include "rtp_receiver_impl.h"
#include "rtp_sender_impl.h"
#include "rtp_transceiver_impl.h"
#include "video_track_impl.h"

namespace libwebrtc {

namespace {

const char kNotYetSupported[] = "session descriptions are not supported by this build yet";
const char kClosed[] = "the peer connection is closed";

RTCMediaType mediaTypeOf(const scoped_refptr<RTCMediaTrack>& track) {
  const std::string kind = track->kind().std_string();
  if (kind == "audio") {
    return RTCMediaType::kAudio;
  }
  return kind == "video" ? RTCMediaType::kVideo : RTCMediaType::kUnsupported;
}

std::string kindName(RTCMediaType media_type) {
  return media_type == RTCMediaType::kAudio ? "audio" : "video";
}

scoped_refptr<RTCMediaTrack> makeRemoteTrack(RTCMediaType media_type, const string& id) {
  if (media_type == RTCMediaType::kAudio) {
    return makeRefCounted<AudioTrackImpl>(id, nullptr);
  }
  return makeRefCounted<VideoTrackImpl>(id, nullptr);
}

}  // namespace

PeerConnectionImpl::PeerConnectionImpl(const RTCConfiguration& configuration,
                                       scoped_refptr<RTCMediaConstraints> constraints,
                                       std::shared_ptr<TaskQueue> signaling_thread)
    : configuration_(configuration),
      constraints_(std::move(constraints)),
      signaling_thread_(std::move(signaling_thread)) {
  logLine(RTCLoggingSeverity::kInfo, logPrefix() + "created");
}

PeerConnectionImpl::~PeerConnectionImpl() {
  Close();
  logLine(RTCLoggingSeverity::kInfo, logPrefix() + "destroyed");
}

void PeerConnectionImpl::RegisterRTCPeerConnectionObserver(RTCPeerConnectionObserver* observer) {
  observer_.set(observer);
}

void PeerConnectionImpl::DeRegisterRTCPeerConnectionObserver() {
  observer_.set(nullptr);
}

bool PeerConnectionImpl::IsInitialized() const {
  return signaling_thread_ != nullptr;
}

RTCSignalingState PeerConnectionImpl::signaling_state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signaling_state_;
}

RTCIceGatheringState PeerConnectionImpl::ice_gathering_state() const {
  return RTCIceGatheringState::kNew;
}

RTCIceConnectionState PeerConnectionImpl::ice_connection_state() const {
  return isClosed() ? RTCIceConnectionState::kClosed : RTCIceConnectionState::kNew;
}

void PeerConnectionImpl::Close() {
  std::vector<scoped_refptr<RTCRtpTransceiver>> transceivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (signaling_state_ == RTCSignalingState::kClosed) {
      return;
    }
    signaling_state_ = RTCSignalingState::kClosed;
    transceivers = transceivers_;
  }
  for (const auto& transceiver : transceivers) {
    transceiver->StopStandard();
  }
  observer_.set(nullptr);
  logLine(RTCLoggingSeverity::kInfo, logPrefix() + "closed");
}

scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::AddTransceiver(
    scoped_refptr<RTCMediaTrack> track, scoped_refptr<RTCRtpTransceiverInit> init) {
  if (!track || mediaTypeOf(track) == RTCMediaType::kUnsupported) {
    return nullptr;
  }
  const auto direction = init ? init->direction() : RTCRtpTransceiverDirection::kSendRecv;
  return addTransceiver(mediaTypeOf(track), track, direction);
}

scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::AddTransceiver(RTCMediaType media_type) {
  if (media_type != RTCMediaType::kAudio && media_type != RTCMediaType::kVideo) {
    return nullptr;
  }
  return addTransceiver(media_type, nullptr, RTCRtpTransceiverDirection::kSendRecv);
}

scoped_refptr<RTCRtpSender> PeerConnectionImpl::AddTrack(scoped_refptr<RTCMediaTrack> track,
                                                         const vector<string>& /*stream_ids*/) {
  if (!track || mediaTypeOf(track) == RTCMediaType::kUnsupported) {
    return nullptr;
  }
  if (auto sender = reuseIdleSender(mediaTypeOf(track), track)) {
    return sender;
  }
  auto transceiver =
      addTransceiver(mediaTypeOf(track), track, RTCRtpTransceiverDirection::kSendRecv);
  return transceiver ? transceiver->sender() : nullptr;
}

bool PeerConnectionImpl::RemoveTrack(scoped_refptr<RTCRtpSender> sender) {
  if (!sender || isClosed()) {
    return false;
  }
  for (const auto& transceiver : transceivers()) {
    if (transceiver->sender() == sender) {
      sender->set_track(nullptr);
      notifyRenegotiationNeeded();
      return true;
    }
  }
  return false;
}

vector<scoped_refptr<RTCRtpTransceiver>> PeerConnectionImpl::transceivers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transceivers_;
}

vector<scoped_refptr<RTCRtpSender>> PeerConnectionImpl::senders() const {
  std::vector<scoped_refptr<RTCRtpSender>> senders;
  for (const auto& transceiver : transceivers()) {
    senders.push_back(transceiver->sender());
  }
  return senders;
}

vector<scoped_refptr<RTCRtpReceiver>> PeerConnectionImpl::receivers() const {
  std::vector<scoped_refptr<RTCRtpReceiver>> receivers;
  for (const auto& transceiver : transceivers()) {
    receivers.push_back(transceiver->receiver());
  }
  return receivers;
}

bool PeerConnectionImpl::AddCandidate(const string& mid, int mline_index, const string& candidate) {
  logLine(RTCLoggingSeverity::kWarning,
          logPrefix() + "candidate for mid " + mid.std_string() + " index " +
              std::to_string(mline_index) +
              " refused without a remote description: " + candidate.std_string());
  return false;
}

void PeerConnectionImpl::CreateOffer(OnSdpCreateSuccess /*success*/, OnSdpCreateFailure failure,
                                     scoped_refptr<RTCMediaConstraints> /*constraints*/) {
  failLater(std::move(failure), isClosed() ? kClosed : kNotYetSupported);
}

void PeerConnectionImpl::CreateAnswer(OnSdpCreateSuccess /*success*/, OnSdpCreateFailure failure,
                                      scoped_refptr<RTCMediaConstraints> /*constraints*/) {
  failLater(std::move(failure), isClosed() ? kClosed : kNotYetSupported);
}

void PeerConnectionImpl::SetLocalDescription(const string& /*sdp*/, const string& /*type*/,
                                             OnSetSdpSuccess /*success*/, OnSetSdpFailure failure) {
  failLater(std::move(failure), isClosed() ? kClosed : kNotYetSupported);
}

void PeerConnectionImpl::SetRemoteDescription(const string& /*sdp*/, const string& /*type*/,
                                              OnSetSdpSuccess /*success*/,
                                              OnSetSdpFailure failure) {
  failLater(std::move(failure), isClosed() ? kClosed : kNotYetSupported);
}

bool PeerConnectionImpl::GetStats(OnStatsCollectorSuccess success,
                                  OnStatsCollectorFailure failure) {
  if (isClosed()) {
    failLater(std::move(failure), kClosed);
    return false;
  }
  // No RTP stream runs yet, so there is nothing to report.
  auto handler = std::make_shared<OnStatsCollectorSuccess>(std::move(success));
  signaling_thread_->post([handler] {
    if (*handler) {
      (*handler)(vector<scoped_refptr<MediaRTCStats>>());
    }
  });
  return true;
}

scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::addTransceiver(
    RTCMediaType media_type, scoped_refptr<RTCMediaTrack> track,
    RTCRtpTransceiverDirection direction) {
  scoped_refptr<RTCRtpTransceiver> transceiver;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (signaling_state_ == RTCSignalingState::kClosed) {
      return nullptr;
    }
    const std::string number = std::to_string(next_track_number_++);
    const std::string kind = kindName(media_type);
    auto sender = makeRefCounted<RtpSenderImpl>(kind + "-sender-" + number, media_type, track);
    auto receiver =
        makeRefCounted<RtpReceiverImpl>(kind + "-receiver-" + number, media_type,
                                        makeRemoteTrack(media_type, kind + "-remote-" + number));
    transceiver = makeRefCounted<RtpTransceiverImpl>(media_type, sender, receiver, direction);
    transceivers_.push_back(transceiver);
  }
  notifyRenegotiationNeeded();
  return transceiver;
}

scoped_refptr<RTCRtpSender> PeerConnectionImpl::reuseIdleSender(
    RTCMediaType media_type, scoped_refptr<RTCMediaTrack> track) {
  if (isClosed()) {
    return nullptr;
  }
  for (const auto& transceiver : transceivers()) {
    auto sender = transceiver->sender();
    if (transceiver->media_type() == media_type && !sender->track() &&
        transceiver->direction() != RTCRtpTransceiverDirection::kStopped) {
      sender->set_track(track);
      notifyRenegotiationNeeded();
      return sender;
    }
  }
  return nullptr;
}

bool PeerConnectionImpl::isClosed() const {
  return signaling_state() == RTCSignalingState::kClosed;
}

std::string PeerConnectionImpl::logPrefix() const {
  return "PeerConnection call:" + std::to_string(configuration_.call_id) + " ";
}

template <typename Failure>
void PeerConnectionImpl::failLater(Failure failure, std::string error) {
  logLine(RTCLoggingSeverity::kWarning, logPrefix() + error);
  auto handler = std::make_shared<Failure>(std::move(failure));
  signaling_thread_->post([handler, error = std::move(error)] {
    if (*handler) {
      (*handler)(error.c_str());
    }
  });
}

void PeerConnectionImpl::notifyRenegotiationNeeded() {
  scoped_refptr<PeerConnectionImpl> self(this);
  signaling_thread_->post([self] {
    self->observer_.notify(
        [](RTCPeerConnectionObserver& observer) { observer.OnRenegotiationNeeded(); });
  });
}

}  // namespace libwebrtc
