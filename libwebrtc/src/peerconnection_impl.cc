/*
 * Runs one peer connection: it keeps the m-lines in order, turns them into offers and answers, and
 * applies negotiated descriptions to transports and media channels. Descriptions are handled as
 * tasks on the signalling thread, which change state under mutex_ and collect observer notices in
 * an Outcome; the notices run once the lock is released, and the caller's answer comes last.
 * Transports report through self_, a slot that Close empties, so a late report finds nobody. An
 * m-line's carrier is the index of the line whose transport moves its packets: itself unless
 * bundled.
 */
#include "peerconnection_impl.h"

#include <algorithm>
#include <utility>

#include "audio_track_impl.h"
#include "base/random_numbers.h"
#include "base/ref_counted_object.h"
#include "log_dispatcher.h"
#include "rtp_receiver_impl.h"
#include "rtp_sender_impl.h"
#include "sdp/sdp_parser.h"
#include "sdp/sdp_serializer.h"
#include "stats/peerconnection_stats.h"
#include "video_track_impl.h"

namespace libwebrtc {

namespace {

const char kClosed[] = "the peer connection is closed";
const char kTerminated[] = "the library is terminated";

// A line without a transceiver, as for a media kind that is neither audio nor video, does not
// count as stopped.
bool isStopped(const scoped_refptr<RtpTransceiverImpl>& transceiver) {
  return transceiver && transceiver->direction() == RTCRtpTransceiverDirection::kStopped;
}

RTCMediaType mediaTypeOf(const scoped_refptr<RTCMediaTrack>& track) {
  const std::string kind = track->kind().std_string();
  if (kind == "audio") {
    return RTCMediaType::kAudio;
  }
  return kind == "video" ? RTCMediaType::kVideo : RTCMediaType::kUnsupported;
}

// Whatever is not audio becomes "video", so callers must have turned kUnsupported away first, as
// both AddTransceiver overloads and AddTrack do.
std::string kindName(RTCMediaType media_type) {
  return media_type == RTCMediaType::kAudio ? "audio" : "video";
}

// The null argument is the track's source: a remote track is fed by a receiver, not by a local
// source.
scoped_refptr<RTCMediaTrack> makeRemoteTrack(RTCMediaType media_type, const string& id) {
  if (media_type == RTCMediaType::kAudio) {
    return makeRefCounted<AudioTrackImpl>(id, nullptr);
  }
  return makeRefCounted<VideoTrackImpl>(id, nullptr);
}

// A stopped direction falls to inactive here, but localMediaOf marks such a line rejected before
// it asks for a direction.
sdp::Direction sdpDirection(RTCRtpTransceiverDirection direction) {
  switch (direction) {
    case RTCRtpTransceiverDirection::kSendRecv:
      return sdp::Direction::kSendRecv;
    case RTCRtpTransceiverDirection::kSendOnly:
      return sdp::Direction::kSendOnly;
    case RTCRtpTransceiverDirection::kRecvOnly:
      return sdp::Direction::kRecvOnly;
    default:
      return sdp::Direction::kInactive;
  }
}

RTCRtpTransceiverDirection transceiverDirection(bool send, bool receive) {
  if (send) {
    return receive ? RTCRtpTransceiverDirection::kSendRecv : RTCRtpTransceiverDirection::kSendOnly;
  }
  return receive ? RTCRtpTransceiverDirection::kRecvOnly : RTCRtpTransceiverDirection::kInactive;
}

// Together with transportSecurityOf this maps in two steps: the configured mode to the kind the
// description code works with, and that kind to what a transport is created for. Anything
// unmatched ends as no encryption, so a new mode must be added in both switches.
MediaSecurityKind securityKindOf(SrtpMode mode) {
  switch (mode) {
    case SrtpMode::kSdes:
      return MediaSecurityKind::kSdes;
    case SrtpMode::kDtls:
      return MediaSecurityKind::kDtls;
    case SrtpMode::kNone:
      break;
  }
  return MediaSecurityKind::kNone;
}

MediaSecurity transportSecurityOf(MediaSecurityKind kind) {
  switch (kind) {
    case MediaSecurityKind::kSdes:
      return MediaSecurity::kSdes;
    case MediaSecurityKind::kDtls:
      return MediaSecurity::kDtls;
    case MediaSecurityKind::kNone:
      break;
  }
  return MediaSecurity::kNone;
}

// A mandatory entry hides an optional one with the same key: mandatory "false" with optional
// "true" yields false. Only the exact text "true" counts, and null constraints give false.
bool constraintIsTrue(const scoped_refptr<RTCMediaConstraints>& constraints, const char* key) {
  string value;
  if (!constraints) {
    return false;
  }
  if (!constraints->GetMandatoryConstraint(key, value) &&
      !constraints->GetOptionalConstraint(key, value)) {
    return false;
  }
  return value.std_string() == "true";
}

// Complete needs every transport to be complete, and new needs every one to be new; a mix is
// gathering. So {complete, new} gives gathering even though no transport is gathering at that
// moment.
RTCIceGatheringState combinedGathering(const std::vector<RTCIceGatheringState>& states) {
  if (states.empty() || std::all_of(states.begin(), states.end(), [](auto state) {
        return state == RTCIceGatheringState::kNew;
      })) {
    return RTCIceGatheringState::kNew;
  }
  return std::all_of(states.begin(), states.end(),
                     [](auto state) { return state == RTCIceGatheringState::kComplete; })
             ? RTCIceGatheringState::kComplete
             : RTCIceGatheringState::kGathering;
}

// The connection's ICE state from its transports' (as the W3C state is
// derived): any failed or disconnected one decides, then all completed,
// then all at least connected, then any checking.
RTCIceConnectionState combinedIce(const std::vector<RTCIceConnectionState>& states) {
  auto any = [&](RTCIceConnectionState wanted) {
    return std::find(states.begin(), states.end(), wanted) != states.end();
  };
  auto all = [&](auto predicate) { return std::all_of(states.begin(), states.end(), predicate); };
  // This test must come first: all_of holds for an empty list, so a connection without transports
  // would otherwise be reported as completed.
  if (states.empty()) {
    return RTCIceConnectionState::kNew;
  }
  if (any(RTCIceConnectionState::kFailed)) {
    return RTCIceConnectionState::kFailed;
  }
  if (any(RTCIceConnectionState::kDisconnected)) {
    return RTCIceConnectionState::kDisconnected;
  }
  if (all([](auto state) { return state == RTCIceConnectionState::kCompleted; })) {
    return RTCIceConnectionState::kCompleted;
  }
  if (all([](auto state) {
        return state == RTCIceConnectionState::kConnected ||
               state == RTCIceConnectionState::kCompleted;
      })) {
    return RTCIceConnectionState::kConnected;
  }
  // Reached when some transport is not connected yet. With {connected, new} the connection as a
  // whole is still checking; with {new, new} it is new.
  return any(RTCIceConnectionState::kChecking) || any(RTCIceConnectionState::kConnected)
             ? RTCIceConnectionState::kChecking
             : RTCIceConnectionState::kNew;
}

}  // namespace

// cname_ goes both to the description factory and to the media of each line, so the name in the
// SDP matches the one the channels are given. The factory's initialiser reads cname_, so cname_
// has to stay declared before description_factory_ in the class.
PeerConnectionImpl::PeerConnectionImpl(const RTCConfiguration& configuration,
                                       scoped_refptr<RTCMediaConstraints> constraints,
                                       PeerConnectionEnvironment environment)
    : configuration_(configuration),
      constraints_(std::move(constraints)),
      environment_(std::move(environment)),
      cname_(randomAlphanumeric(16)),
      self_(std::make_shared<ObserverSlot<PeerConnectionImpl>>()),
      description_factory_({securityKindOf(configuration.srtp_mode),
                            configuration.srtp_aes128_sha1_32,
                            configuration.rtcp_mux_policy == RtcpMuxPolicy::kRequire,
                            configuration.offer_extmap_allow_mixed, cname_,
                            [] { return MediaTransport::NewSdesKey(); }}) {
  // Set only once the members are built, because from here transport reports posted through the
  // slot can reach this object.
  self_->set(this);
  logLine(RTCLoggingSeverity::kInfo, logPrefix() + "created");
}

// Close returns at once if the application has already called it, so destruction works either way.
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
  return environment_.signaling_thread && environment_.engine && environment_.network_thread;
}

RTCSignalingState PeerConnectionImpl::signaling_state() const {
  MutexLock lock(mutex_);
  return signaling_state_;
}

RTCIceGatheringState PeerConnectionImpl::ice_gathering_state() const {
  MutexLock lock(mutex_);
  return gathering_;
}

RTCIceConnectionState PeerConnectionImpl::ice_connection_state() const {
  MutexLock lock(mutex_);
  // ice_ keeps its last combined value after Close; the closed signalling state overrides it here
  // instead.
  return signaling_state_ == RTCSignalingState::kClosed ? RTCIceConnectionState::kClosed : ice_;
}

// Ends the connection in a fixed order: state first, then routes, channels, transports and
// transceivers. What has to be torn down is moved out of lines_ under mutex_ and dismantled after
// the lock is released, so nothing here waits on other threads while holding it. The lines
// themselves stay in lines_, without media or transport, so transceivers() still lists them.
void PeerConnectionImpl::Close() {
  std::vector<std::unique_ptr<AudioTransceiverMedia>> audio;
  std::vector<std::unique_ptr<VideoTransceiverMedia>> video;
  std::vector<std::unique_ptr<PeerTransport>> transports;
  std::vector<scoped_refptr<RtpTransceiverImpl>> transceivers;
  {
    MutexLock lock(mutex_);
    if (signaling_state_ == RTCSignalingState::kClosed) {
      return;
    }
    // Set before anything is torn down, so that an operation already queued on the signalling
    // thread finds the connection closed and answers with kClosed rather than using lines that are
    // being emptied.
    signaling_state_ = RTCSignalingState::kClosed;
    for (MediaLine& line : lines_) {
      audio.push_back(std::move(line.audio));
      video.push_back(std::move(line.video));
      transports.push_back(std::move(line.transport));
      if (line.transceiver) {
        transceivers.push_back(line.transceiver);
      }
    }
    for (auto& retired : retired_transports_) {
      transports.push_back(std::move(retired));
    }
    retired_transports_.clear();
  }
  // From here no transport notice reaches this connection.
  self_->set(nullptr);
  // Routes hold plain pointers to the channels destroyed below. unrouteAll() returns only when no
  // packet is inside a route, so after this loop the network thread cannot reach a channel that is
  // going away.
  for (auto& transport : transports) {
    if (transport) {
      transport->unrouteAll();
    }
  }
  audio.clear();  // each channel leaves the engine with a last RTCP BYE
  video.clear();
  // Closed only after the channels are gone, since their last RTCP packets still leave through
  // these transports. The objects live on until the local vector ends with the method.
  for (auto& transport : transports) {
    if (transport) {
      transport->close();
    }
  }
  for (const auto& transceiver : transceivers) {
    transceiver->StopStandard();
    transceiver->receiver()->SetObserver(nullptr);
  }
  observer_.set(nullptr);
  logLine(RTCLoggingSeverity::kInfo, logPrefix() + "closed");
}

scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::AddTransceiver(
    scoped_refptr<RTCMediaTrack> track, scoped_refptr<RTCRtpTransceiverInit> init) {
  if (!track || mediaTypeOf(track) == RTCMediaType::kUnsupported) {
    return nullptr;
  }
  // Without an init the transceiver both sends and receives. Only the first encoding is read for
  // its bitrate limit, and the limit stays 0 when there is none or the entry is null.
  const auto direction = init ? init->direction() : RTCRtpTransceiverDirection::kSendRecv;
  int max_bitrate_bps = 0;
  if (init) {
    const auto encodings = init->send_encodings();
    if (!encodings.empty() && encodings[0]) {
      max_bitrate_bps = encodings[0]->max_bitrate_bps();
    }
  }
  return addTransceiver(mediaTypeOf(track), track, direction, max_bitrate_bps);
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
  {
    // The lock is limited to this block because addTransceiver, called when no idle sender is
    // found, takes mutex_ itself. It checks for a closed connection again, so a Close in between
    // yields null.
    MutexLock lock(mutex_);
    if (signaling_state_ == RTCSignalingState::kClosed) {
      return nullptr;
    }
    // An idle sender of the track's kind takes it, as JSEP reuses them.
    for (const MediaLine& line : lines_) {
      if (!line.transceiver || line.transceiver->media_type() != mediaTypeOf(track)) {
        continue;
      }
      auto sender = line.transceiver->sender();
      if (!sender->track() && !isStopped(line.transceiver)) {
        sender->set_track(track);
        // This only posts a task, so it can be called with mutex_ held: the observer runs later,
        // on the signalling thread.
        notifyRenegotiationNeeded();
        return sender;
      }
    }
  }
  auto transceiver =
      addTransceiver(mediaTypeOf(track), track, RTCRtpTransceiverDirection::kSendRecv);
  return transceiver ? transceiver->sender() : nullptr;
}

// Only the sender loses its track; the transceiver and its m-line stay, because a negotiated
// m-line keeps its place in later descriptions. The next offer then names no SSRC or track for it,
// and AddTrack may reuse the sender.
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

// Returns a copy taken under the lock, so callers such as senders() and RemoveTrack can walk it
// with mutex_ free. Lines without a transceiver are left out, so a position here is not
// necessarily an m-line index.
vector<scoped_refptr<RTCRtpTransceiver>> PeerConnectionImpl::transceivers() const {
  std::vector<scoped_refptr<RTCRtpTransceiver>> transceivers;
  MutexLock lock(mutex_);
  for (const MediaLine& line : lines_) {
    if (line.transceiver) {
      transceivers.push_back(line.transceiver);
    }
  }
  return transceivers;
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

// Shared end of both AddTransceiver overloads and AddTrack. It appends a line with no mid and no
// transport: createOffer gives it both, or a remote offer with an m-line of the same kind adopts
// it. Null is returned only when the connection is closed.
scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::addTransceiver(
    RTCMediaType media_type, scoped_refptr<RTCMediaTrack> track,
    RTCRtpTransceiverDirection direction, int max_bitrate_bps) {
  scoped_refptr<RtpTransceiverImpl> transceiver;
  {
    MutexLock lock(mutex_);
    if (signaling_state_ == RTCSignalingState::kClosed) {
      return nullptr;
    }
    // Numbers start at 1: with two lines present, a new audio line gets "audio-sender-3",
    // "audio-receiver-3" and "audio-remote-3".
    const std::string number = std::to_string(lines_.size() + 1);
    const std::string kind = kindName(media_type);
    auto sender = makeRefCounted<RtpSenderImpl>(kind + "-sender-" + number, media_type, track);
    auto receiver =
        makeRefCounted<RtpReceiverImpl>(kind + "-receiver-" + number, media_type,
                                        makeRemoteTrack(media_type, kind + "-remote-" + number));
    transceiver = makeRefCounted<RtpTransceiverImpl>(media_type, sender, receiver, direction);
    MediaLine line;
    line.transceiver = transceiver;
    line.kind = kind;
    line.ssrc = randomUint32() | 1;  // never 0, which stands for "none"
    // The size before push_back is the index the line is about to get, so with two lines present
    // the third one has carrier 2, itself.
    line.carrier = lines_.size();
    line.max_bitrate_bps = max_bitrate_bps;
    lines_.push_back(std::move(line));
  }
  notifyRenegotiationNeeded();
  return transceiver;
}

// True means the candidate was taken or kept for later, not that the transport could use it: an
// unusable one is only logged. False is left for text without the "candidate:" prefix and for a
// closed connection.
bool PeerConnectionImpl::AddCandidate(const string& mid, int mline_index, const string& candidate) {
  const std::string text = candidate.std_string();
  // rfind with position 0 can match only at the very start, which makes this a prefix test that
  // does not scan the rest of the text.
  if (text.rfind("candidate:", 0) != 0) {
    logLine(RTCLoggingSeverity::kWarning, logPrefix() + "not a candidate: " + text);
    return false;
  }
  MutexLock lock(mutex_);
  if (signaling_state_ == RTCSignalingState::kClosed) {
    return false;
  }
  PendingCandidate pending{mid.std_string(), mline_index, text};
  if (!has_remote_ || !addCandidateNow(pending)) {
    // Before the remote description or its transport: kept until then.
    candidates_.push_back(std::move(pending));
  }
  return true;
}

// The mid decides when it names a line; an empty or unknown mid falls back to the index, and a
// negative or too large index gives null. The pointer is good only while mutex_ is held and lines_
// is not resized.
PeerConnectionImpl::MediaLine* PeerConnectionImpl::lineFor(const std::string& mid,
                                                           int mline_index) {
  for (MediaLine& line : lines_) {
    if (!mid.empty() && line.mid == mid) {
      return &line;
    }
  }
  if (mline_index >= 0 && static_cast<size_t>(mline_index) < lines_.size()) {
    return &lines_[static_cast<size_t>(mline_index)];
  }
  return nullptr;
}

bool PeerConnectionImpl::addCandidateNow(const PendingCandidate& candidate) {
  MediaLine* line = lineFor(candidate.mid, candidate.mline_index);
  if (line == nullptr || !lines_[line->carrier].transport) {
    return false;
  }
  if (!lines_[line->carrier].transport->transport().AddRemoteCandidate(candidate.candidate)) {
    logLine(RTCLoggingSeverity::kWarning,
            logPrefix() + "unusable remote candidate " + candidate.candidate);
  }
  return true;
}

// Called when transports may have appeared. Candidates that still have no transport stay queued in
// their order of arrival.
void PeerConnectionImpl::addPendingCandidates() {
  std::vector<PendingCandidate> still_pending;
  for (PendingCandidate& pending : candidates_) {
    if (!addCandidateNow(pending)) {
      still_pending.push_back(std::move(pending));
    }
  }
  candidates_ = std::move(still_pending);
}

void PeerConnectionImpl::CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                                     scoped_refptr<RTCMediaConstraints> constraints) {
  postOperation(
      "CreateOffer",
      [constraints](PeerConnectionImpl& pc) {
        // The lock covers the operation alone. It is gone when postOperation runs the notices and
        // the completion, so application code called from there may use this connection's methods.
        // The other three description calls lock in the same way.
        MutexLock lock(pc.mutex_);
        return pc.createOffer(constraints);
      },
      descriptionCompletion(std::move(success), std::move(failure), "offer"));
}

// The constraints are ignored: what an answer holds follows from the remote offer and the lines.
void PeerConnectionImpl::CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                                      scoped_refptr<RTCMediaConstraints> /*constraints*/) {
  postOperation(
      "CreateAnswer",
      [](PeerConnectionImpl& pc) {
        MutexLock lock(pc.mutex_);
        return pc.createAnswer();
      },
      descriptionCompletion(std::move(success), std::move(failure), "answer"));
}

void PeerConnectionImpl::SetLocalDescription(const string& sdp, const string& type,
                                             OnSetSdpSuccess success, OnSetSdpFailure failure) {
  postOperation(
      "SetLocalDescription",
      [sdp = sdp.std_string(), type = type.std_string()](PeerConnectionImpl& pc) {
        MutexLock lock(pc.mutex_);
        return pc.setLocal(sdp, type);
      },
      settingCompletion(std::move(success), std::move(failure)));
}

void PeerConnectionImpl::SetRemoteDescription(const string& sdp, const string& type,
                                              OnSetSdpSuccess success, OnSetSdpFailure failure) {
  postOperation(
      "SetRemoteDescription",
      [sdp = sdp.std_string(), type = type.std_string()](PeerConnectionImpl& pc) {
        MutexLock lock(pc.mutex_);
        return pc.setRemote(sdp, type);
      },
      settingCompletion(std::move(success), std::move(failure)));
}

// Turns a pair of handlers into one completion that picks by outcome.error, where empty means
// success. The pointer `type` is read later on the signalling thread, so it must be a string
// literal, as both callers pass.
PeerConnectionImpl::Completion PeerConnectionImpl::descriptionCompletion(OnSdpCreateSuccess success,
                                                                         OnSdpCreateFailure failure,
                                                                         const char* type) {
  auto on_success = std::make_shared<OnSdpCreateSuccess>(std::move(success));
  auto on_failure = std::make_shared<OnSdpCreateFailure>(std::move(failure));
  return [on_success, on_failure, type](const Outcome& outcome) {
    if (outcome.error.empty()) {
      (*on_success)(outcome.sdp, type);
    } else {
      (*on_failure)(outcome.error.c_str());
    }
  };
}

PeerConnectionImpl::Completion PeerConnectionImpl::settingCompletion(OnSetSdpSuccess success,
                                                                     OnSetSdpFailure failure) {
  // Held by shared_ptr because a std::function can be copied along the way: the copies then share
  // one handler instead of duplicating what it captured.
  auto on_success = std::make_shared<OnSetSdpSuccess>(std::move(success));
  auto on_failure = std::make_shared<OnSetSdpFailure>(std::move(failure));
  return [on_success, on_failure](const Outcome& outcome) {
    if (outcome.error.empty()) {
      (*on_success)();
    } else {
      (*on_failure)(outcome.error.c_str());
    }
  };
}

namespace {

// Answers an operation exactly once: with its outcome, or, when its task is
// dropped unrun because LibWebRTC::Terminate stopped the signalling thread,
// with that failure from wherever the task is let go.
class OperationAnswer {
 public:
  using Completion = std::function<void(const std::string& error, const std::string& sdp)>;
  explicit OperationAnswer(Completion completion) : completion_(std::move(completion)) {}
  // answer() empties completion_, so a function still present here means the task never ran.
  ~OperationAnswer() {
    if (completion_) {
      completion_(kTerminated, {});
    }
  }
  OperationAnswer(const OperationAnswer&) = delete;
  OperationAnswer& operator=(const OperationAnswer&) = delete;

  void answer(const std::string& error, const std::string& sdp) {
    // Moved out and cleared before the call, because a moved-from std::function has an unspecified
    // value and the destructor tests it. A second call would invoke an empty function, which
    // throws, so answer() may be called once at most.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(error, sdp);
  }

 private:
  Completion completion_;
};

}  // namespace

// The common path of the four description calls: run the operation on the signalling thread,
// deliver its notices, log an error, then answer. The order is visible to the application: after a
// successful SetLocalDescription the observer hears of the new signalling state before the success
// handler runs.
void PeerConnectionImpl::postOperation(const char* name, Operation operation,
                                       Completion completion) {
  // The caller holds a reference, so this one is taken on a living object.
  auto self = std::make_shared<scoped_refptr<PeerConnectionImpl>>(this);
  auto answer = std::make_shared<OperationAnswer>(
      [completion = std::move(completion)](const std::string& error, const std::string& sdp) {
        Outcome outcome;
        outcome.error = error;
        outcome.sdp = sdp;
        completion(outcome);
      });
  // The result of post needs no check here. If the queue refuses or drops the task, the lambda is
  // destroyed with its reference to `answer`, and that object's destructor reports kTerminated.
  environment_.signaling_thread->post([self, name, operation = std::move(operation), answer] {
    PeerConnectionImpl& pc = **self;
    // The outcome outlives the operation's lock. Lines it has released, with their channels, are
    // therefore destroyed when this task ends and not while mutex_ is held.
    const Outcome outcome = operation(pc);
    for (auto& notice : outcome.notices) {
      notice();
    }
    if (!outcome.error.empty()) {
      logLine(RTCLoggingSeverity::kWarning, pc.logPrefix() + name + ": " + outcome.error);
    }
    // Dropped before the caller hears back: a caller that lets go of the
    // connection on hearing the answer ends it on its own thread.
    *self = nullptr;
    // From here `pc` may refer to a destroyed object, so nothing after the reset above may use it
    // or a member of this class.
    answer->answer(outcome.error, outcome.sdp);
  });
}

// Returns true once the request is queued, which does not promise success: the connection may
// close before the task runs, so the task tests again and then calls the failure handler. When the
// queue refuses the task, that handler runs on the calling thread instead.
bool PeerConnectionImpl::GetStats(OnStatsCollectorSuccess success,
                                  OnStatsCollectorFailure failure) {
  if (isClosed()) {
    failLater(std::move(failure), kClosed);
    return false;
  }
  auto on_success = std::make_shared<OnStatsCollectorSuccess>(std::move(success));
  auto on_failure = std::make_shared<OnStatsCollectorFailure>(std::move(failure));
  const bool posted = post([on_success, on_failure](PeerConnectionImpl& pc) {
    if (pc.isClosed()) {
      (*on_failure)(kClosed);
      return;
    }
    pc.collectStats(std::move(*on_success));
  });
  if (!posted) {
    (*on_failure)(kTerminated);
  }
  return posted;
}

// ---- Signalling thread, under mutex_ ----

PeerConnectionImpl::Outcome PeerConnectionImpl::createOffer(
    const scoped_refptr<RTCMediaConstraints>& constraints) {
  // The first steps depend on their order. Lines for wanted media are added first, so that they
  // can take a rejected place. Recycling knows new lines by their empty mid and therefore runs
  // before assignMids. Transports are made last because each one keeps the mid and index of its
  // line for good.
  Outcome outcome;
  if (signaling_state_ == RTCSignalingState::kClosed) {
    outcome.error = kClosed;
    return outcome;
  }
  ensureReceiveTransceivers(constraints);
  recycleRejectedLines(outcome);
  assignMids();
  // Only the kRequire policy makes the new transports multiplex RTCP with RTP, and the description
  // factory was set up by the same test, so the offer and its transports agree.
  const bool ice_restart = constraintIsTrue(constraints, RTCMediaConstraints::kIceRestart);
  const MediaSecurity security = transportSecurityOf(securityKindOf(configuration_.srtp_mode));
  const bool rtcp_mux = configuration_.rtcp_mux_policy == RtcpMuxPolicy::kRequire;
  std::vector<LocalMediaInfo> media;
  std::vector<LocalTransportInfo> transports;
  for (size_t i = 0; i < lines_.size(); ++i) {
    MediaLine& line = lines_[i];
    // A stopped transceiver's m-line goes out rejected, without a transport.
    if (line.carrier == i && !line.transport && line.transceiver && !isStopped(line.transceiver)) {
      // Only a line that carries itself gets a transport here; a bundled one uses its carrier's.
      // If one fails, those already made stay with their lines, and the next CreateOffer goes on
      // with them.
      outcome.error = ensureTransport(i, security, rtcp_mux);
      if (!outcome.error.empty()) {
        return outcome;
      }
    }
    if (ice_restart && line.transport) {
      // The new round of gathering is announced once this offer is set.
      line.transport->hold();
      line.transport->transport().RestartIce();
    }
    media.push_back(localMediaOf(line));
  }
  // A separate pass, because a line's transport details are read from its carrier: the first loop
  // must have created and restarted the transports before any of them is described.
  for (size_t i = 0; i < lines_.size(); ++i) {
    transports.push_back(localTransportOf(i));
  }
  outcome.sdp = sdp::serialize(description_factory_.createOffer(media, transports));
  return outcome;
}

void PeerConnectionImpl::ensureReceiveTransceivers(
    const scoped_refptr<RTCMediaConstraints>& constraints) {
  // Honours the constraints that ask to receive a kind of media although the application added
  // none. A line of that kind which is already there is enough, so repeated offers do not add
  // more. No renegotiation notice follows, since the offer being made already includes the line.
  for (RTCMediaType type : {RTCMediaType::kAudio, RTCMediaType::kVideo}) {
    const char* key = type == RTCMediaType::kAudio ? RTCMediaConstraints::kOfferToReceiveAudio
                                                   : RTCMediaConstraints::kOfferToReceiveVideo;
    const bool wanted = constraintIsTrue(constraints, key);
    const bool present = std::any_of(lines_.begin(), lines_.end(), [&](const MediaLine& line) {
      return line.transceiver && line.transceiver->media_type() == type;
    });
    if (wanted && !present) {
      // As the legacy constraint does: a transceiver that only receives.
      const std::string number = std::to_string(lines_.size() + 1);
      const std::string kind = kindName(type);
      auto transceiver = makeRefCounted<RtpTransceiverImpl>(
          type, makeRefCounted<RtpSenderImpl>(kind + "-sender-" + number, type, nullptr),
          makeRefCounted<RtpReceiverImpl>(kind + "-receiver-" + number, type,
                                          makeRemoteTrack(type, kind + "-remote-" + number)),
          RTCRtpTransceiverDirection::kRecvOnly);
      MediaLine line;
      line.transceiver = transceiver;
      line.kind = kind;
      line.ssrc = randomUint32() | 1;
      // As in addTransceiver, the size before the push is the line's own index, so it carries
      // itself.
      line.carrier = lines_.size();
      lines_.push_back(std::move(line));
    }
  }
}

void PeerConnectionImpl::assignMids() {
  for (MediaLine& line : lines_) {
    // Counts up until a number is free. If next_mid_ is 1 and the peer already uses "1", that is
    // skipped and the line gets "2". Lines that have a mid keep it, and next_mid_ never goes back,
    // so a number tried once is not tried again.
    while (line.mid.empty()) {
      const std::string mid = std::to_string(next_mid_++);
      if (!isMidInUse(mid)) {
        line.mid = mid;
        if (line.transceiver) {
          line.transceiver->setMid(mid);
        }
      }
    }
  }
}

// A recycled m-line's mid names it in the current descriptions: its new
// stream takes another (RFC 8829 section 5.2.2).
bool PeerConnectionImpl::isMidInUse(const std::string& mid) const {
  // A peer picks the mids of its own offers, so the stored descriptions are searched as well as
  // the lines: a recycled line is gone from lines_ while its mid still stands in local_ or
  // remote_.
  auto names = [&mid](const sdp::MediaDescription& media) { return media.mid == mid; };
  return std::any_of(lines_.begin(), lines_.end(),
                     [&mid](const MediaLine& line) { return line.mid == mid; }) ||
         (has_local_ && std::any_of(local_.media.begin(), local_.media.end(), names)) ||
         (has_remote_ && std::any_of(remote_.media.begin(), remote_.media.end(), names));
}

// RFC 8829 section 5.2.2: an m-line with port 0 in the current local or
// remote description may be recycled, so one refused by the answer alone.
bool PeerConnectionImpl::isRecyclable(size_t index) const {
  // The bound matters because lines_ can be longer than a stored description, for example right
  // after AddTransceiver. Outside the stable state nothing is recycled: an offer is then waiting
  // for an answer that is matched to it by position.
  auto rejects = [index](bool has, const sdp::SessionDescription& description) {
    return has && index < description.media.size() && description.media[index].isRejected();
  };
  return signaling_state_ == RTCSignalingState::kStable && isStopped(lines_[index].transceiver) &&
         (rejects(has_local_, local_) || rejects(has_remote_, remote_));
}

// RFC 8829 section 5.2.2 and RFC 3264 section 8.1: the new stream takes the
// rejected m-line's place, with a new mid and a transport of its own. A SIP
// peer that takes one stream of a kind (baresip takes the first video
// m-line) would otherwise answer a second video m-line with port 0.
void PeerConnectionImpl::recycleRejectedLines(Outcome& outcome) {
  // Example: lines are audio "0", a stopped video "1" and a new video without a mid. Slot 1 is
  // recyclable, so the new line moves into it and is erased from place 2; two lines remain instead
  // of three. The kinds are not compared, so new audio could take a rejected video place.
  for (size_t slot = 0; slot < lines_.size(); ++slot) {
    if (!isRecyclable(slot)) {
      continue;
    }
    const auto added = std::find_if(
        lines_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, lines_.end(),
        [](const MediaLine& line) { return line.mid.empty() && !isStopped(line.transceiver); });
    if (added == lines_.end()) {
      // With no new line behind this slot there is none behind later slots either, so the search
      // can end.
      break;
    }
    // The old line is released first, while it is still in its slot, so that its own transport is
    // among those searched for routes. The assignment then overwrites what is left of it.
    releaseLine(std::move(lines_[slot]), outcome);
    lines_[slot] = std::move(*added);
    // Erased last: this invalidates `added` and moves the lines behind it one place forward.
    lines_.erase(added);
  }
  // Lines no description has named yet carry themselves.
  for (size_t i = 0; i < lines_.size(); ++i) {
    // A line moved from place 2 to place 1 still has carrier 2 and is set to 1 here. Lines with a
    // mid keep the carrier that was negotiated.
    if (lines_[i].mid.empty()) {
      lines_[i].carrier = i;
    }
  }
}

// Takes a line out of service in an order that protects its channels: routes first, then its own
// transport, and only then the line itself goes into the outcome.
void PeerConnectionImpl::releaseLine(MediaLine&& line, Outcome& outcome) {
  // The transport that carried it may be another line's (BUNDLE): no route
  // may lead to its channels once they go.
  for (const MediaLine& other : lines_) {
    if (other.transport) {
      other.transport->unroute(line.mid);
    }
  }
  if (line.transport) {
    retireTransport(line);
  }
  // Not destroyed here, because mutex_ is held: the channels end with the outcome, after the lock
  // is released.
  outcome.released.push_back(std::move(line));
}

std::string PeerConnectionImpl::ensureTransport(size_t index, MediaSecurity security,
                                                bool rtcp_mux) {
  // Returns an error text, empty for success, and leaves an existing transport as it is, whatever
  // security is asked for. applyTransportOf makes that comparison itself.
  MediaLine& line = lines_[index];
  if (line.transport) {
    return {};
  }
  MediaTransportConfig config;
  config.network_thread = environment_.network_thread;
  for (const IceServer& server : configuration_.ice_servers) {
    // An entry without a URI names no server and is left out.
    if (!server.uri.empty()) {
      config.ice_servers.push_back(
          {server.uri.std_string(), server.username.std_string(), server.password.std_string()});
    }
  }
  config.local_addresses = environment_.local_addresses;
  config.rtcp_mux = rtcp_mux;
  config.security = security;
  config.certificate = environment_.certificate;
  // Bundled m-lines share their ICE credentials (RFC 8859 section 5.2): a
  // peer that bundles refuses an offer whose m-lines differ in them.
  for (const MediaLine& other : lines_) {
    // The first transport found is enough: any other was itself created with the same credentials
    // copied this way, unless an ICE restart has changed them since.
    if (other.transport) {
      config.ice_ufrag = other.transport->transport().local_ice_ufrag();
      config.ice_pwd = other.transport->transport().local_ice_pwd();
      break;
    }
  }
  // The log function captures only text and not this connection, so the transport may call it
  // without regard to the connection's lifetime.
  const std::string prefix = logPrefix() + "mid " + line.mid + " ";
  config.log = [prefix](const std::string& text) {
    logLine(RTCLoggingSeverity::kInfo, prefix + text);
  };
  // The connection is the transport's listener by plain pointer, so the transport has to be closed
  // before the connection goes; Close sees to that. Index and mid are fixed in the transport from
  // here on.
  line.transport = PeerTransport::create(std::move(config), this, index, line.mid);
  if (!line.transport) {
    return "no transport for m-line " + std::to_string(index) + " could be made";
  }
  return {};
}

// What this side says about a line in its next description. A rejected one carries only its kind
// and mid. The SSRC and track id are given only when the sender has a track, so a line that just
// receives announces no source.
LocalMediaInfo PeerConnectionImpl::localMediaOf(const MediaLine& line) const {
  LocalMediaInfo media;
  media.kind = line.kind;
  media.mid = line.mid;
  if (!line.transceiver || isStopped(line.transceiver)) {
    media.rejected = true;
    return media;
  }
  media.direction = sdpDirection(line.transceiver->direction());
  for (const string& name : line.transceiver->codec_preferences()) {
    media.codec_preferences.push_back(name.std_string());
  }
  if (auto track = line.transceiver->sender()->track()) {
    media.ssrc = line.ssrc;
    media.track_id = track->id().std_string();
  }
  return media;
}

// Describes the transport a line uses, which for a bundled line is its carrier's: both then show
// the same credentials and addresses. Before gathering has found an address the address fields
// keep their defaults.
LocalTransportInfo PeerConnectionImpl::localTransportOf(size_t index) const {
  LocalTransportInfo info;
  const MediaLine& carrier = lines_[lines_[index].carrier];
  if (carrier.transport) {
    info.ice_ufrag = carrier.transport->transport().local_ice_ufrag();
    info.ice_pwd = carrier.transport->transport().local_ice_pwd();
    const MediaTransportLocal local = carrier.transport->transport().GetLocal();
    if (local.rtp.known()) {
      info.rtp_address = local.rtp.address;
      info.rtp_port = local.rtp.port;
      info.rtcp_address = local.rtcp.address;
      info.rtcp_port = local.rtcp.port;
    }
    // The candidates go with the m-line that carries them (RFC 8843 7.1.1).
    for (const std::string& candidate : local.candidates) {
      if (lines_[index].carrier == index) {
        // Strips the ten characters of "candidate:", so "candidate:1 1 udp" becomes "1 1 udp".
        info.candidates.push_back(candidate.substr(std::string("candidate:").size()));
      }
    }
  }
  // The certificate belongs to the environment, not to a transport, so the fingerprint is filled
  // in even for a line without one.
  if (environment_.certificate) {
    info.fingerprint = environment_.certificate->fingerprint();
  }
  return info;
}

PeerConnectionImpl::Outcome PeerConnectionImpl::createAnswer() {
  Outcome outcome;
  if (signaling_state_ != RTCSignalingState::kHaveRemoteOffer) {
    outcome.error = signaling_state_ == RTCSignalingState::kClosed
                        ? kClosed
                        : "an answer needs a remote offer first";
    return outcome;
  }
  std::vector<const LocalMediaInfo*> media_for_line;
  std::vector<LocalMediaInfo> media;
  // media_for_line will point into this vector. It is filled completely before the first address
  // is taken, because growing it could move its elements.
  media.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    MediaLine& line = lines_[i];
    media.push_back(localMediaOf(line));
    const sdp::MediaDescription& offered = remote_.media[i];
    // True for a line that needs its own transport: not bundled onto another, of a kind this side
    // handles and not refused by the peer. With an existing transport the ICE user fragment
    // recorded at the last negotiation is compared with the offered one: "abcd" then and "wxyz"
    // now means the peer has restarted, while the same text keeps the running transport untouched.
    const bool own_transport = line.carrier == i && line.transceiver && !offered.isRejected();
    if (own_transport && !line.transport) {
      // The security and RTCP multiplexing come from what the peer offered, where createOffer
      // takes them from the configuration.
      const MediaSecurityKind security = description_factory_.answerSecurityOf(offered);
      outcome.error = ensureTransport(i, transportSecurityOf(security), offered.rtcp_mux);
      if (!outcome.error.empty()) {
        return outcome;
      }
    } else if (own_transport && !line.remote_ice_ufrag.empty() &&
               offered.ice_ufrag != line.remote_ice_ufrag && !offered.ice_pwd.empty()) {
      // The peer restarts ICE: so does this side (RFC 8839 4.4.1.1.1).
      line.transport->hold();
      // Held before the restart, so that the new candidates wait until setLocal sets this answer
      // and startGathering releases them.
      line.transport->transport().RestartIce();
    }
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    // A null entry tells the description factory that this side rejects the line.
    media_for_line.push_back(media[i].rejected ? nullptr : &media[i]);
  }
  std::vector<LocalTransportInfo> transports;
  for (size_t i = 0; i < lines_.size(); ++i) {
    transports.push_back(localTransportOf(i));
  }
  sdp::SessionDescription answer;
  if (!description_factory_.createAnswer(remote_, media_for_line, transports, answer,
                                         outcome.error)) {
    return outcome;
  }
  outcome.sdp = sdp::serialize(answer);
  return outcome;
}

PeerConnectionImpl::Outcome PeerConnectionImpl::setLocal(const std::string& text,
                                                         const std::string& type) {
  // An offer is only stored: transports and channels get their parameters when the answer arrives
  // in setRemote. An answer completes the exchange, so it is applied to the lines at once. Type
  // words other than "offer", "answer" and "pranswer" are refused, "rollback" included.
  Outcome outcome;
  sdp::SessionDescription description;
  std::string error;
  if (signaling_state_ == RTCSignalingState::kClosed) {
    outcome.error = kClosed;
  } else if (!sdp::parse(text, description, error)) {
    outcome.error = "Failed to parse the local description: " + error;
  } else if (description.media.size() != lines_.size()) {
    outcome.error = "the local description has " + std::to_string(description.media.size()) +
                    " m-lines where the connection has " + std::to_string(lines_.size());
  } else if (type == "offer") {
    // A new local offer may replace one that is still unanswered. The state then stays the same
    // and no notice is raised.
    if (signaling_state_ != RTCSignalingState::kStable &&
        signaling_state_ != RTCSignalingState::kHaveLocalOffer) {
      outcome.error = "a local offer cannot be set while a remote offer waits for its answer";
      return outcome;
    }
    local_ = std::move(description);
    has_local_ = true;
    setSignalingState(RTCSignalingState::kHaveLocalOffer, outcome);
  } else if (type == "answer" || type == "pranswer") {
    if (signaling_state_ != RTCSignalingState::kHaveRemoteOffer) {
      outcome.error = "a local answer needs a remote offer first";
      return outcome;
    }
    // Applied before it is stored, so that a refused answer does not replace local_ and the
    // signalling state stays as it was.
    outcome.error = applyNegotiation(description, remote_, false);
    if (outcome.error.empty()) {
      local_ = std::move(description);
      has_local_ = true;
      setSignalingState(RTCSignalingState::kStable, outcome);
    }
  } else {
    outcome.error = "unknown description type \"" + type + "\"";
  }
  if (!outcome.error.empty()) {
    return outcome;
  }
  // Reached only when the description was accepted. This is the point at which candidates may go
  // to the application, because the description that names their m-lines is now set.
  for (MediaLine& line : lines_) {
    startGathering(line);
  }
  return outcome;
}

PeerConnectionImpl::Outcome PeerConnectionImpl::setRemote(const std::string& text,
                                                          const std::string& type) {
  // A remote offer only arranges the lines; its parameters reach the transports when the local
  // answer is set. A remote answer is applied immediately against the stored local offer.
  Outcome outcome;
  sdp::SessionDescription description;
  std::string error;
  if (signaling_state_ == RTCSignalingState::kClosed) {
    outcome.error = kClosed;
  } else if (!sdp::parse(text, description, error)) {
    outcome.error = "Failed to parse the remote description: " + error;
  } else if (type == "offer") {
    if (signaling_state_ != RTCSignalingState::kStable &&
        signaling_state_ != RTCSignalingState::kHaveRemoteOffer) {
      outcome.error = "a remote offer cannot be set while the local offer waits for its answer";
      return outcome;
    }
    outcome.error = associateRemoteOffer(description, outcome);
    if (outcome.error.empty()) {
      remote_ = std::move(description);
      has_remote_ = true;
      // Candidates that came early are not tried yet: on a first negotiation the transports appear
      // only with the answer, and applyNegotiation then hands them over.
      setSignalingState(RTCSignalingState::kHaveRemoteOffer, outcome);
    }
  } else if (type == "answer" || type == "pranswer") {
    if (signaling_state_ != RTCSignalingState::kHaveLocalOffer) {
      outcome.error = "a remote answer needs a local offer first";
      return outcome;
    }
    outcome.error = applyNegotiation(local_, description, true);
    if (outcome.error.empty()) {
      remote_ = std::move(description);
      has_remote_ = true;
      addPendingCandidates();
      setSignalingState(RTCSignalingState::kStable, outcome);
    }
  } else {
    outcome.error = "unknown description type \"" + type + "\"";
  }
  return outcome;
}

std::string PeerConnectionImpl::associateRemoteOffer(const sdp::SessionDescription& offer,
                                                     Outcome& outcome) {
  // Rebuilds lines_ in the order of the offer, since an answer must have the same m-lines in the
  // same places. Lines are moved out of lines_ as they are matched, and `taken` records which ones
  // are now empty shells that must not be matched or examined again.
  std::vector<MediaLine> ordered;
  std::vector<MediaLine> recycled;
  std::vector<bool> taken(lines_.size(), false);
  for (size_t i = 0; i < offer.media.size(); ++i) {
    const sdp::MediaDescription& offered = offer.media[i];
    // A peer that sends no mid gets the position as one: the third such m-line is named "2".
    const std::string mid = offered.mid.empty() ? std::to_string(i) : offered.mid;
    // The m-line's own transceiver, else an unassociated one of its kind.
    size_t found = lines_.size();
    // A stopped transceiver keeps only a rejected m-line: a live one in its
    // place is a new stream (RFC 3264 section 8.1, RFC 8829 section 5.10).
    for (size_t j = 0; j < lines_.size() && found == lines_.size(); ++j) {
      // The value lines_.size() in `found` stands for "none yet" and also ends the loop. The kind
      // must agree as well as the mid, so a mid reused for another kind is a new stream.
      if (!taken[j] && lines_[j].mid == mid && lines_[j].kind == offered.kind &&
          (offered.isRejected() || !isStopped(lines_[j].transceiver))) {
        found = j;
      }
    }
    for (size_t j = 0; j < lines_.size() && found == lines_.size(); ++j) {
      // Second choice: a line the application added but no description has named. This is how a
      // track added before the offer arrives comes to be sent in the answer, without a second
      // transceiver for the same m-line.
      if (!taken[j] && lines_[j].mid.empty() && lines_[j].kind == offered.kind) {
        found = j;
      }
    }
    MediaLine line;
    if (found < lines_.size()) {
      taken[found] = true;
      line = std::move(lines_[found]);
    } else {
      // Nothing fits, so the peer has brought a new stream. Audio and video get a transceiver that
      // only receives until the application changes it; another kind gets a line without one,
      // which keeps the place in the order and is never given media.
      line.kind = offered.kind;
      if (offered.kind == "audio" || offered.kind == "video") {
        const RTCMediaType type =
            offered.kind == "audio" ? RTCMediaType::kAudio : RTCMediaType::kVideo;
        const std::string number = std::to_string(i + 1);
        line.transceiver = makeRefCounted<RtpTransceiverImpl>(
            type, makeRefCounted<RtpSenderImpl>(offered.kind + "-sender-" + number, type, nullptr),
            makeRefCounted<RtpReceiverImpl>(
                offered.kind + "-receiver-" + number, type,
                makeRemoteTrack(type, offered.kind + "-remote-" + number)),
            RTCRtpTransceiverDirection::kRecvOnly);
        line.ssrc = randomUint32() | 1;
        auto transceiver = line.transceiver;
        // Queued because mutex_ is held: the observer may well call back into this connection.
        // Capturing `this` works since postOperation holds a reference until the notices have run.
        outcome.notices.push_back([this, transceiver] {
          notify([transceiver](RTCPeerConnectionObserver& observer) {
            observer.OnTrack(transceiver);
          });
        });
      }
    }
    line.mid = mid;
    if (line.transceiver) {
      line.transceiver->setMid(mid);
      // A rejected m-line stops its transceiver (RFC 8829 section 5.10), so
      // that this side's next offer keeps it rejected, not brings it back.
      if (offered.isRejected()) {
        line.transceiver->StopStandard();
      }
    }
    ordered.push_back(std::move(line));
  }
  for (size_t j = 0; j < lines_.size(); ++j) {
    if (taken[j]) {
      continue;
    }
    if (isStopped(lines_[j].transceiver) && j < offer.media.size()) {
      recycled.push_back(std::move(lines_[j]));  // a new stream took its m-line
      continue;
    }
    // A line that has a mid is part of the session, and later offers must keep its m-line, if only
    // as a rejected one.
    if (!lines_[j].mid.empty()) {
      return "the offer leaves out the m-line with mid \"" + lines_[j].mid + "\"";
    }
    ordered.push_back(std::move(lines_[j]));  // this side offers it later
  }
  // Put in place before the recycled lines are released, because releaseLine searches lines_ for a
  // transport that may still route to their channels.
  lines_ = std::move(ordered);
  for (MediaLine& line : recycled) {
    releaseLine(std::move(line), outcome);
  }
  // The transports: one per BUNDLE group (its first m-line), else one each.
  for (size_t i = 0; i < lines_.size(); ++i) {
    // With a group of "0" and "1", both lines get carrier 0. If the first m-line of the group is
    // rejected, no index is taken over and each line carries itself. The lookup uses the mid as
    // the peer wrote it, because a mid made up above appears in no group.
    lines_[i].carrier = i;
    if (i < offer.media.size() && !offer.media[i].mid.empty()) {
      if (const auto* group = offer.bundleGroupOf(offer.media[i].mid)) {
        for (size_t j = 0; j < offer.media.size(); ++j) {
          if (offer.media[j].mid == group->front() && !offer.media[j].isRejected()) {
            lines_[i].carrier = j;
          }
        }
      }
    }
    // A line that had its own transport and is now bundled gives it up; its packets will use the
    // carrier's.
    if (lines_[i].carrier != i && lines_[i].transport) {
      retireTransport(lines_[i]);
    }
  }
  return {};
}

std::string PeerConnectionImpl::applyNegotiation(const sdp::SessionDescription& local,
                                                 const sdp::SessionDescription& remote,
                                                 bool local_is_offer) {
  // Turns an offer and its answer into running media. negotiate works out per line what both sides
  // agreed on; then the transports are set up, the channels attached and waiting candidates
  // delivered. local_is_offer tells which of the two descriptions made the offer.
  std::vector<NegotiatedMedia> result;
  std::string error;
  if (!negotiate(local, remote, local_is_offer, result, error)) {
    return error;
  }
  // The loops below use one index for both lists, so their sizes must match.
  if (result.size() != lines_.size()) {
    return "the descriptions have " + std::to_string(result.size()) +
           " m-lines where the connection has " + std::to_string(lines_.size());
  }
  // All transports come before any channel: applyAudio and applyVideo look up the carrier's
  // transport, and a carrier is not bound to stand before the lines it carries.
  for (size_t i = 0; i < result.size(); ++i) {
    error = applyTransportOf(i, result[i]);
    if (!error.empty()) {
      return error;
    }
  }
  for (size_t i = 0; i < result.size(); ++i) {
    applyAudio(i, result[i]);
    applyVideo(i, result[i]);
    // An m-line the answer rejects stops its transceiver (RFC 8829 sections
    // 5.10 and 5.11): the next offer keeps it rejected, not brings it back.
    if (result[i].rejected && lines_[i].transceiver) {
      // Done after the channels were set to idle above, and skipped for lines of a kind without a
      // transceiver.
      lines_[i].transceiver->StopStandard();
    }
  }
  // Candidates that arrived ahead of the description can now find the transports made above.
  addPendingCandidates();
  return {};
}

std::string PeerConnectionImpl::applyTransportOf(size_t index, const NegotiatedMedia& media) {
  MediaLine& line = lines_[index];
  // The answer has the last word on bundling: a line may have been offered with a transport of its
  // own and now be carried by another, or the reverse. A rejected line points to itself, where no
  // transport is left.
  line.carrier = media.rejected ? index : media.transport_index;
  if (media.rejected || line.carrier != index) {
    if (line.transport) {
      retireTransport(line);
    }
    return {};
  }
  const MediaSecurity security = transportSecurityOf(media.transport.security);
  // A missing transport is made here and starts gathering at once. Its notices need not be held,
  // because the description that announces it is the one being set.
  if (!line.transport) {
    const std::string error = ensureTransport(index, security, media.transport.rtcp_mux);
    if (!error.empty()) {
      return error;
    }
    startGathering(line);
  } else if (line.transport->security() != security) {
    // A transport is created for one kind of security and keeps it, so a change in a later
    // description is an error and not a reconfiguration.
    return "m-line " + std::to_string(index) +
           ": the descriptions secure the media otherwise than its transport was made for";
  }
  MediaTransportRemote remote;
  remote.ice_ufrag = media.transport.remote_ice_ufrag;
  remote.ice_pwd = media.transport.remote_ice_pwd;
  remote.ice_controlling = media.transport.ice_controlling;
  remote.dtls_fingerprint = media.transport.remote_fingerprint;
  remote.dtls_role = media.transport.dtls_client ? DtlsRole::kClient : DtlsRole::kServer;
  // Any suite text other than the one with the 32-bit tag, an empty one included, selects the
  // 80-bit tag. The value matters only when the line is secured by SDES.
  remote.sdes_suite = media.transport.sdes_suite == "AES_CM_128_HMAC_SHA1_32"
                          ? SrtpSuite::kAesCm128HmacSha1_32
                          : SrtpSuite::kAesCm128HmacSha1_80;
  remote.sdes_local_key = media.transport.sdes_local_key;
  remote.sdes_remote_key = media.transport.sdes_remote_key;
  remote.rtcp_mux = media.transport.rtcp_mux;
  if (!line.transport->transport().SetRemoteParameters(remote)) {
    return "m-line " + std::to_string(index) + ": the transport refuses the peer's parameters";
  }
  // Given after the parameters, since ICE checks need the peer's credentials from above. The
  // result is ignored, so a candidate the transport cannot use does not fail the negotiation.
  for (const std::string& candidate : media.transport.remote_candidates) {
    line.transport->transport().AddRemoteCandidate(candidate);
  }
  // createAnswer compares this with the next offer to notice an ICE restart.
  line.remote_ice_ufrag = remote.ice_ufrag;
  return {};
}

// The line must have a transport. It is stopped at once but kept in retired_transports_ until
// Close, because channels were given plain pointers to it and may hold them until they are
// configured again.
void PeerConnectionImpl::retireTransport(MediaLine& line) {
  line.transport->unrouteAll();
  line.transport->close();
  retired_transports_.push_back(std::move(line.transport));
}

void PeerConnectionImpl::applyAudio(size_t index, const NegotiatedMedia& media) {
  MediaLine& line = lines_[index];
  // applyNegotiation calls both applyAudio and applyVideo for each line; the one whose kind does
  // not fit leaves here.
  if (line.kind != "audio" || !line.transceiver) {
    return;
  }
  line.transceiver->setCurrentDirection(
      media.rejected ? RTCRtpTransceiverDirection::kInactive
                     : transceiverDirection(media.audio.sending, media.audio.receiving));
  PeerTransport* carrier = lines_[line.carrier].transport.get();
  if (media.rejected || carrier == nullptr) {
    if (line.audio) {
      // The channel is idled with empty parameters and no transport, not destroyed, so a later
      // negotiation can start it again with the same SSRC.
      line.audio->configure(AudioChannelParameters(), nullptr);
    }
    return;
  }
  // Built at the first negotiation that accepts the line and reused afterwards.
  if (!line.audio) {
    // The cast holds because the transceivers in lines_ are built in this class, with
    // RtpSenderImpl and RtpReceiverImpl objects each time.
    auto sender =
        scoped_refptr<RtpSenderImpl>(static_cast<RtpSenderImpl*>(line.transceiver->sender().get()));
    auto receiver = scoped_refptr<RtpReceiverImpl>(
        static_cast<RtpReceiverImpl*>(line.transceiver->receiver().get()));
    line.audio = std::make_unique<AudioTransceiverMedia>(
        environment_.engine, environment_.signaling_thread, configuration_.call_id, line.ssrc,
        cname_, sender, receiver);
  }
  // The routes below capture this plain pointer. Whoever destroys line.audio must first remove the
  // route, as Close and releaseLine do.
  AudioChannel* channel = &line.audio->channel();
  MediaRoute route;
  // On a shared transport these numbers decide which line a packet from an unknown SSRC belongs
  // to. The telephone-event types must be among them: with voice on 111 and events on 126, the
  // list is 111, 126, and without the second entry a source first heard with a DTMF packet would
  // find no route.
  for (const AudioCodecParameters& codec : media.audio.receive_codecs) {
    route.payload_types.push_back(codec.payload_type);
  }
  for (int payload_type : media.audio.receive_telephone_event_payload_types) {
    route.payload_types.push_back(payload_type);
  }
  route.rtp = [channel](const uint8_t* data, size_t size, int64_t arrival_us) {
    channel->deliverRtp(data, size, arrival_us);
  };
  route.rtcp = [channel](const uint8_t* data, size_t size, int64_t arrival_us) {
    channel->deliverRtcp(data, size, arrival_us);
  };
  // This replaces the former route of the mid, so after a renegotiation payload types that were
  // dropped no longer lead here.
  carrier->route(line.mid, std::move(route));
  line.audio->configure(media.audio, carrier);
}

void PeerConnectionImpl::applyVideo(size_t index, const NegotiatedMedia& media) {
  // Follows the same steps as applyAudio, with the same rules for the route and the channel
  // pointer. It differs in passing on the line's bitrate limit at each configure, also when
  // idling, and in having no telephone-event types to route.
  MediaLine& line = lines_[index];
  if (line.kind != "video" || !line.transceiver) {
    return;
  }
  line.transceiver->setCurrentDirection(
      media.rejected ? RTCRtpTransceiverDirection::kInactive
                     : transceiverDirection(media.video.sending, media.video.receiving));
  PeerTransport* carrier = lines_[line.carrier].transport.get();
  if (media.rejected || carrier == nullptr) {
    if (line.video) {
      line.video->configure(VideoChannelParameters(), nullptr, line.max_bitrate_bps);
    }
    return;
  }
  if (!line.video) {
    auto sender =
        scoped_refptr<RtpSenderImpl>(static_cast<RtpSenderImpl*>(line.transceiver->sender().get()));
    auto receiver = scoped_refptr<RtpReceiverImpl>(
        static_cast<RtpReceiverImpl*>(line.transceiver->receiver().get()));
    // The packet-drop setting is fixed here for the life of the channel, while codecs, transport
    // and bitrate limit can change with each configure.
    line.video = std::make_unique<VideoTransceiverMedia>(
        environment_.signaling_thread, line.ssrc, cname_, environment_.video_settings.drop_packet,
        sender, receiver);
  }
  VideoChannel* channel = &line.video->channel();
  MediaRoute route;
  for (const VideoCodecParameters& codec : media.video.receive_codecs) {
    route.payload_types.push_back(codec.payload_type);
  }
  route.rtp = [channel](const uint8_t* data, size_t size, int64_t arrival_us) {
    channel->deliverRtp(data, size, arrival_us);
  };
  route.rtcp = [channel](const uint8_t* data, size_t size, int64_t arrival_us) {
    channel->deliverRtcp(data, size, arrival_us);
  };
  carrier->route(line.mid, std::move(route));
  line.video->configure(media.video, carrier, line.max_bitrate_bps);
}

void PeerConnectionImpl::startGathering(MediaLine& line) {
  if (!line.transport) {
    return;
  }
  // StartGathering runs once for a line, while release() runs at each call: after an ICE restart
  // the gathering is already under way and only its held notices have to be let out.
  if (!line.gathering_started) {
    line.gathering_started = true;
    line.transport->transport().StartGathering();
  }
  line.transport->release();
}

void PeerConnectionImpl::setSignalingState(RTCSignalingState state, Outcome& outcome) {
  // Setting the same state again raises no notice, as when a second offer replaces one that is
  // still waiting.
  if (signaling_state_ == state) {
    return;
  }
  signaling_state_ = state;
  // Queued, not called, because mutex_ is held: an observer that asks for signaling_state() would
  // need the same lock. The state is captured by value, so each notice reports the change it was
  // made for even if another follows.
  outcome.notices.push_back([this, state] {
    notify(
        [state](RTCPeerConnectionObserver& observer) { observer.OnSignalingStateChanged(state); });
  });
}

// ---- Transport notices ----

void PeerConnectionImpl::onLocalCandidate(PeerTransport& transport, const std::string& candidate) {
  // The candidate is built here, since the task must not touch the transport, which may be gone by
  // then. The task holds only the slot and not a reference, so reports waiting in the queue do not
  // prolong the life of the connection.
  auto ice_candidate =
      RTCIceCandidate::Create(candidate, transport.mid(), static_cast<int>(transport.mlineIndex()));
  environment_.signaling_thread->post([self = self_, ice_candidate] {
    self->notify([&](PeerConnectionImpl& pc) {
      pc.notify(
          [&](RTCPeerConnectionObserver& observer) { observer.OnIceCandidate(ice_candidate); });
    });
  });
}

void PeerConnectionImpl::onGatheringState(PeerTransport& transport, RTCIceGatheringState state) {
  postLineState(transport, state, &PeerConnectionImpl::gatheringChanged);
}

void PeerConnectionImpl::onIceConnectionState(PeerTransport& transport,
                                              RTCIceConnectionState state) {
  postLineState(transport, state, &PeerConnectionImpl::iceStateChanged);
}

template <typename State>
void PeerConnectionImpl::postLineState(PeerTransport& transport, State state,
                                       void (PeerConnectionImpl::*changed)(size_t, State)) {
  // Only the index is taken along, for the same reason. The handler named by `changed` then runs
  // on the signalling thread, through the slot, and not at all once Close has emptied it.
  const size_t index = transport.mlineIndex();
  environment_.signaling_thread->post([self = self_, index, state, changed] {
    self->notify([&](PeerConnectionImpl& pc) { (pc.*changed)(index, state); });
  });
}

void PeerConnectionImpl::onSelectedPair(PeerTransport& /*transport*/, int component,
                                        const std::string& local, const std::string& remote) {
  environment_.signaling_thread->post([self = self_, component, local, remote] {
    self->notify([&](PeerConnectionImpl& pc) {
      pc.notify([&](RTCPeerConnectionObserver& observer) {
        observer.CandidatePairChanged(local, remote, component);
      });
    });
  });
}

void PeerConnectionImpl::onSecurityFailed(PeerTransport& transport, const std::string& reason) {
  // The reason goes to the log only; the observer is told just that the connection failed. Neither
  // the ICE state nor the signalling state is changed by it.
  logLine(RTCLoggingSeverity::kError,
          logPrefix() + "media of mid " + transport.mid() + " cannot be secured: " + reason);
  environment_.signaling_thread->post([self = self_] {
    self->notify([&](PeerConnectionImpl& pc) {
      pc.notify([](RTCPeerConnectionObserver& observer) {
        observer.OnPeerConnectionStateChanged(RTCPeerConnectionState::kFailed);
      });
    });
  });
}

void PeerConnectionImpl::gatheringChanged(size_t index, RTCIceGatheringState state) {
  // recordLineState has released mutex_ when it returns, so the observer is called without it. An
  // empty result means the combined state is what was last reported, and nothing is sent.
  const auto combined = recordLineState(index, state, &MediaLine::gathering, combinedGathering,
                                        &PeerConnectionImpl::gathering_);
  if (combined) {
    notify([state = *combined](RTCPeerConnectionObserver& observer) {
      observer.OnIceGatheringStateChanged(state);
    });
  }
}

void PeerConnectionImpl::iceStateChanged(size_t index, RTCIceConnectionState state) {
  const auto combined =
      recordLineState(index, state, &MediaLine::ice, combinedIce, &PeerConnectionImpl::ice_);
  if (combined) {
    notify([state = *combined](RTCPeerConnectionObserver& observer) {
      observer.OnIceConnectionStateChanged(state);
    });
  }
}

template <typename State>
std::optional<State> PeerConnectionImpl::recordLineState(
    size_t index, State state, State MediaLine::*line_state,
    State (*combine)(const std::vector<State>&), State PeerConnectionImpl::*connection_state) {
  // Stores one line's state and works out the connection's from the lines that own a transport.
  // Example: with lines at connected and checking the whole is checking; when the second reports
  // connected, the whole becomes connected and is returned once. A further report that leaves it
  // there returns nothing.
  MutexLock lock(mutex_);
  std::vector<State> states;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i == index) {
      lines_[i].*line_state = state;
    }
    // Bundled and rejected lines have no transport and never get reports of their own, so counting
    // them would hold the combined state back at new.
    if (lines_[i].transport) {
      states.push_back(lines_[i].*line_state);
    }
  }
  const State combined = combine(states);
  if (combined == this->*connection_state) {
    return std::nullopt;
  }
  this->*connection_state = combined;
  return combined;
}

// ---- Statistics ----

void PeerConnectionImpl::collectStats(OnStatsCollectorSuccess success) {
  // Channels answer through callbacks that share the collector, so it lives until the last of them
  // has let go of it, after this method has returned.
  auto collector =
      std::make_shared<StatsCollection>(environment_.signaling_thread, std::move(success));
  MutexLock lock(mutex_);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const MediaLine& line = lines_[i];
    PeerTransport* carrier = lines_[line.carrier].transport.get();
    // Added per transport, not per line: bundled lines point to their carrier's entry through the
    // carrier's mid given below.
    if (line.transport) {
      collector->addTransport(line.mid, line.transport->transport().GetStats());
    }
    // Codecs and directions are read from both descriptions, so a line not yet covered by each of
    // them has only transport figures.
    if (carrier == nullptr || !has_local_ || !has_remote_ || i >= local_.media.size() ||
        i >= remote_.media.size()) {
      continue;
    }
    if (line.video) {
      // The place is reserved now, in m-line order, and filled when the channel answers, so the
      // order of the answers does not matter.
      const size_t slot = collector->addVideo(line.mid, lines_[line.carrier].mid, local_.media[i],
                                              remote_.media[i]);
      line.video->collectStats([collector, slot](const VideoChannelStats& stats) {
        collector->setVideoStats(slot, stats);
      });
    }
    if (!line.audio) {
      continue;
    }
    const size_t slot =
        collector->addAudio(line.mid, lines_[line.carrier].mid, local_.media[i], remote_.media[i]);
    line.audio->collectStats([collector, slot](const AudioChannelStats& stats) {
      collector->setAudioStats(slot, stats);
    });
  }
}

// ---- Helpers ----

bool PeerConnectionImpl::isClosed() const {
  // Takes mutex_ through signaling_state(), so code that already holds the lock compares
  // signaling_state_ directly, as createOffer does.
  return signaling_state() == RTCSignalingState::kClosed;
}

std::string PeerConnectionImpl::logPrefix() const {
  return "PeerConnection call:" + std::to_string(configuration_.call_id) + " ";
}

template <typename Failure>
void PeerConnectionImpl::failLater(Failure failure, std::string error) {
  // Reports through the signalling thread, so that a handler is not called from inside the call
  // that failed. If the queue no longer takes tasks, it is called right here instead of being
  // lost; the shared handler is what survives the refused task. An empty handler is skipped.
  logLine(RTCLoggingSeverity::kWarning, logPrefix() + error);
  auto handler = std::make_shared<Failure>(std::move(failure));
  const bool posted = environment_.signaling_thread->post([handler, error] {
    if (*handler) {
      (*handler)(error.c_str());
    }
  });
  if (!posted && *handler) {
    (*handler)(error.c_str());
  }
}

bool PeerConnectionImpl::post(std::function<void(PeerConnectionImpl&)> task) {
  // The caller holds a reference, so this one is taken on a living object.
  scoped_refptr<PeerConnectionImpl> self(this);
  // The reference in the task keeps the connection alive until it has run. False means the queue
  // took nothing and the task will not run.
  return environment_.signaling_thread->post([self, task = std::move(task)] { task(*self); });
}

void PeerConnectionImpl::notify(std::function<void(RTCPeerConnectionObserver&)> notice) {
  observer_.notify(notice);
}

void PeerConnectionImpl::notifyRenegotiationNeeded() {
  // The result is ignored: once the signalling thread has stopped there is nobody to tell. The
  // posted task lets this be called with or without mutex_ held.
  post([](PeerConnectionImpl& pc) {
    pc.notify([](RTCPeerConnectionObserver& observer) { observer.OnRenegotiationNeeded(); });
  });
}

}  // namespace libwebrtc
