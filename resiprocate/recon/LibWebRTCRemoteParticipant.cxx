/*
 * Runs the media side of one call leg on a WebRTC peer connection and converts between its SDP and
 * the SIP peer's. The SIP processing thread builds an offer or answer, waiting on the wrapper's
 * replies, and parks it in mPendingSdpCmd under mPendingMutex when ICE must gather first. Wrapper
 * threads add candidates to the parked command and post it back once its ports are ready or
 * gathering ends; onSdpReady then finishes it and runs the completion. Posted commands reach the
 * leg through mSelf, which the destructor nulls, so a late command finds no leg.
 */
#include "recon/LibWebRTCRemoteParticipant.hxx"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <sstream>
#include <utility>

#include "recon/CallStatsFormatter.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "recon/TransportInfo.hxx"
#include "recon/UserAgent.hxx"
#include "rtc_media_constraints.h"
#include "rtc_rtp_encoding_parameters.h"
#include "rtc_rtp_transceiver_init.h"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/ResipClock.hxx"
#include "stack/HeaderFieldValue.hxx"

namespace recon {

namespace {

using libwebrtc::scoped_refptr;
using resip::Data;
using resip::SdpContents;

// How long the SIP processing thread waits for one answer of the wrapper: a
// wrapper that never answers must not stop every call for good.
constexpr std::chrono::milliseconds kWrapperReplyBound(5000);
// Delay before an ICE restart that found no usable address is tried again.
constexpr int64_t kIceRestartRetryMs = 1100;
// Retries of such an ICE restart.
constexpr int kIceRestartRetries = 2;

// The one answer of an asynchronous wrapper operation. The handlers (on a
// wrapper thread) share it with the waiting SIP processing thread; only the
// first value counts, and a late one lands in a reply nobody waits for.
template <typename T>
class WrapperReply {
 public:
  // Callable from several threads: the flag lets the first caller through and drops the rest.
  // Without it a second set_value on the promise would throw on a wrapper thread.
  void set(T value) {
    if (!mSet.test_and_set()) {
      mPromise.set_value(std::move(value));
    }
  }
  // The value, or nothing when the wrapper did not answer in time.
  std::optional<T> wait(const char* operation) {
    // A promise gives out its future once, so wait may be called once per reply.
    std::future<T> future = mPromise.get_future();
    // Blocks the SIP processing thread for at most the bound. On a timeout the shared reply lives
    // on in the handlers, so a late set still writes to valid memory.
    if (future.wait_for(kWrapperReplyBound) != std::future_status::ready) {
      ErrLog(<< operation << ": no answer from the WebRTC library within "
             << kWrapperReplyBound.count() << " ms");
      return std::nullopt;
    }
    return future.get();
  }

 private:
  std::promise<T> mPromise;
  std::atomic_flag mSet = ATOMIC_FLAG_INIT;
};

// The reply must be shared: after a timeout the waiting caller returns while the wrapper's
// handlers may still hold it.
template <typename T>
std::shared_ptr<WrapperReply<T>> makeReply() {
  return std::make_shared<WrapperReply<T>>();
}

// A received-style body over its own copy of text.
SdpContents parseSdp(const std::string& text) {
  // HeaderFieldValue points into this buffer and does not own it, so bytes must outlive parsed.
  const Data bytes(text);
  SdpContents parsed(resip::HeaderFieldValue(bytes.data(), bytes.size()),
                     SdpContents::getStaticType());
  // The explicit copy is needed. Returning parsed itself could hand out an object that still
  // points into bytes, which dies here.
  return SdpContents(parsed);
}

std::string encodeSdp(const SdpContents& sdp) {
  return sdp.getBodyData().toString();
}

// An unchecked downcast: the caller must know that the track is a video track. A null track stays
// null.
scoped_refptr<libwebrtc::RTCVideoTrack> asVideoTrack(
    const scoped_refptr<libwebrtc::RTCMediaTrack>& track) {
  return scoped_refptr<libwebrtc::RTCVideoTrack>(
      static_cast<libwebrtc::RTCVideoTrack*>(track.get()));
}

}  // namespace

// --- Commands ---

class LibWebRTCRemoteParticipant::SdpReadyCmd : public resip::DumCommandAdapter {
 public:
  // Made on the SIP processing thread with everything the wrapper threads will need, so that they
  // can fill the held SDP without reading the leg's call settings.
  SdpReadyCmd(Liveness leg, ParticipantHandle handle, SdpReadyCallback completion, bool isAnswer,
              HeldLocalSdp held)
      : mLeg(std::move(leg)),
        mHandle(handle),
        mCompletion(std::move(completion)),
        mIsAnswer(isAnswer),
        mHeld(std::move(held)) {}

  void executeCommand() override {
    // The leg is looked up when the command runs, not when it is posted. Commands and the leg's
    // destructor share one thread, so a leg found here cannot vanish during the call.
    if (LibWebRTCRemoteParticipant* leg = *mLeg) {
      leg->onSdpReady(*this);
    } else {
      WarningLog(<< "SdpReadyCmd: invalid remote participant handle: " << mHandle);
    }
  }
  std::ostream& encode(std::ostream& str) const override { return str << " SdpReadyCmd: "; }

  const Liveness mLeg;
  const ParticipantHandle mHandle;
  SdpReadyCallback mCompletion;
  const bool mIsAnswer;
  // The local SDP together with the candidates gathered for it. While the command is parked,
  // wrapper threads change it under mPendingMutex; once taken from there it has a single owner.
  HeldLocalSdp mHeld;
  // Gathering completions seen without every port ready, and how many an
  // ICE restart may retry.
  int mRetryCount = 0;
  // Stays 0 for anything but an ICE restart, so that a gathering without usable ports then fails
  // at once.
  int mRetryLimit = 0;
  // The renegotiation timer will build the offer again.
  bool mRetryArmed = false;
  // No usable address came: the completion hears of the failure.
  bool mFailed = false;
  // The offer an answer answers, as offered.
  std::vector<SdpRewriter::OfferedMedium> mOffered;
  // The wrapper's own description text and type, kept apart from the held SDP, which is rewritten
  // afterwards.
  SdpData mCreated;
};

// Carries the "ICE connected" notice from a wrapper thread to the SIP processing thread, where the
// leg's restart flag may be changed.
class LibWebRTCRemoteParticipant::IceConnStateCmd : public resip::DumCommandAdapter {
 public:
  IceConnStateCmd(Liveness leg, ParticipantHandle handle) : mLeg(std::move(leg)), mHandle(handle) {}

  void executeCommand() override {
    if (LibWebRTCRemoteParticipant* leg = *mLeg) {
      leg->resetIceRestartFlag();
    } else {
      WarningLog(<< "IceConnStateCmd: invalid remote participant handle: " << mHandle);
    }
  }
  std::ostream& encode(std::ostream& str) const override { return str << " IceConnStateCmd: "; }

 private:
  const Liveness mLeg;
  const ParticipantHandle mHandle;
};

// Gathers the selected candidate pairs while ICE is still connecting and delivers them together,
// so that one follow-up offer covers all components instead of one offer per pair.
class LibWebRTCRemoteParticipant::CandPairChangedCmd : public resip::DumCommandAdapter {
 public:
  CandPairChangedCmd(Liveness leg, ParticipantHandle handle)
      : mLeg(std::move(leg)), mHandle(handle) {}

  void executeCommand() override {
    if (LibWebRTCRemoteParticipant* leg = *mLeg) {
      leg->provideOfferAfterIce(mPairs);
    } else {
      WarningLog(<< "CandPairChangedCmd: invalid remote participant handle: " << mHandle);
    }
  }
  std::ostream& encode(std::ostream& str) const override { return str << " CandPairChangedCmd: "; }

  // Filled by CandidatePairChanged under mPendingMutex until the command is posted; after that
  // only executeCommand reads it.
  CandidatePairs mPairs;

 private:
  const Liveness mLeg;
  const ParticipantHandle mHandle;
};

// Brings the audio receiver's first-packet and DTMF notices to the SIP processing thread. Unlike
// the other commands it drops a notice for a vanished leg without a warning.
class LibWebRTCRemoteParticipant::RtpNoticeCmd : public resip::DumCommandAdapter {
 public:
  // tone: the RFC 4733 event, or kFirstPacket.
  static constexpr int kFirstPacket = -1;

  RtpNoticeCmd(Liveness leg, int tone) : mLeg(std::move(leg)), mTone(tone) {}

  void executeCommand() override {
    LibWebRTCRemoteParticipant* leg = *mLeg;
    if (leg == nullptr) {
      return;
    }
    const ParticipantHandle handle = leg->getParticipantHandle();
    // The conversation manager is told about participants by handle, so a leg without one has
    // nothing to report under.
    if (handle == 0) {
      return;
    }
    // RFC 4733 event codes start at 0, so -1 cannot be mistaken for a tone.
    if (mTone == kFirstPacket) {
      InfoLog(<< "OnFirstPacketReceived call:" << handle);
      leg->conversationManager().onFirstRtpPacketReceived(handle);
    } else {
      leg->conversationManager().onDtmfEvent(handle, mTone, 0, false);
    }
  }
  std::ostream& encode(std::ostream& str) const override { return str << " RtpNoticeCmd: "; }

 private:
  const Liveness mLeg;
  const int mTone;
};

// --- Construction and destruction ---

LibWebRTCRemoteParticipant::LibWebRTCRemoteParticipant(ParticipantHandle handle,
                                                       ConversationManager& conversationManager,
                                                       LibWebRTCMediaStackAdapter& mediaAdapter,
                                                       resip::DialogUsageManager& dum,
                                                       RemoteParticipantDialogSet& dialogSet,
                                                       bool isUac)
    : RemoteParticipant(handle, conversationManager, dum, dialogSet),
      mMediaAdapter(mediaAdapter),
      mIsUac(isUac),
      mSelf(std::make_shared<LibWebRTCRemoteParticipant*>(this)) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Base64 turns 3 bytes into 4 characters and 18 bytes into 24, which meets ICE's minimum of 4
  // for the user fragment and 22 for the password.
  mInitialIceUfrag = resip::Random::getRandomBase64(3);
  mInitialIcePwd = resip::Random::getRandomBase64(18);
  InfoLog(<< "LibWebRTCRemoteParticipant created " << (isUac ? "(UAC)" : "(UAS or forked leg)")
          << ", handle = " << handle);
}

// The order matters: renderer and statistics need the live connection, then the notices are cut
// off, then the connection is closed, and the references go last.
LibWebRTCRemoteParticipant::~LibWebRTCRemoteParticipant() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  LibWebRTCMediaStackAdapter::removeRendererFromTrack(mRemoteVideoTrack, mRemoteRenderer);
  // Must come before Close: statistics are collected only in the stable signalling state. With no
  // output string they go to the log.
  collectCallStats(nullptr);
  if (mPeerConnection) {
    // When this returns no notice runs or will run on the leg.
    mPeerConnection->RegisterRTCPeerConnectionObserver(nullptr);
    // A leg whose connection was adopted by another fork holds null here and so closes nothing.
    if (mPeerConnection->IsInitialized() &&
        mPeerConnection->signaling_state() != libwebrtc::RTCSignalingState::kClosed) {
      mPeerConnection->Close();
    }
  }
  // The receiver's observer is registered separately from the connection's, so it has to be
  // removed separately too.
  if (mAudioReceiver) {
    mAudioReceiver->SetObserver(nullptr);
  }
  // A local video track stands for one acquired use of the shared camera source. Releasing exactly
  // when the track exists keeps the adapter's user count paired.
  if (mLocalVideoTrack) {
    mLocalVideoTrack = nullptr;
    mMediaAdapter.releaseVideoSource();
  }
  mAudioReceiver = nullptr;
  mAudioSender = nullptr;
  mAudioTransceiver = nullptr;
  mVideoTransceiver = nullptr;
  mLocalAudioTrack = nullptr;
  mRemoteAudioTrack = nullptr;
  mRemoteVideoTrack = nullptr;
  mPeerConnection = nullptr;
  InfoLog(<< "LibWebRTCRemoteParticipant destroyed, handle=" << mHandle);
  {
    // Parked commands are dropped without running their completion, since the leg they would
    // report to is going away.
    vlto_rtc::MutexLock lock(mPendingMutex);
    mPendingSdpCmd.reset();
    mPendingCandPairCmd.reset();
  }
  *mSelf = nullptr;
}

// --- Peer connection and transceivers ---

bool LibWebRTCRemoteParticipant::createPeerConnection(bool secureMediaAllowed) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A leg gets at most one connection; a second call is refused and leaves the existing one
  // untouched.
  if (mPeerConnection) {
    return false;
  }
  using libwebrtc::SrtpMode;
  mPcConfig.type = libwebrtc::IceTransportsType::kAll;
  // Every m-line on its own transport unless the peer bundles: SIP peers
  // rarely do.
  mPcConfig.bundle_policy = libwebrtc::BundlePolicy::kMaxCompat;
  mPcConfig.rtcp_mux_policy = libwebrtc::RtcpMuxPolicy::kNegotiate;
  // The first matching case wins. With secure media allowed and both DTLS and SDES switched on the
  // mode is kDtls; with secure media disallowed it is kNone whatever the switches say.
  mPcConfig.srtp_mode = !secureMediaAllowed       ? SrtpMode::kNone
                        : mMediaSettings.dtlsSrtp ? SrtpMode::kDtls
                        : mMediaSettings.sdesSrtp ? SrtpMode::kSdes
                                                  : SrtpMode::kNone;
  mPcConfig.offer_extmap_allow_mixed = true;
  mPcConfig.call_id = mHandle;
  mPcConfig.ice_servers[0].uri = mMediaSettings.iceServer;
  mPcConfig.ice_servers[0].username = mMediaSettings.turnUser;
  mPcConfig.ice_servers[0].password = mMediaSettings.turnPassword;
  mPcConfig.srtp_aes128_sha1_32 = mMediaAdapter.aes128Sha32Enabled();
  const auto factory = mMediaAdapter.factory();
  if (!factory) {
    return false;
  }
  // The configuration is read here, so settings changed later do not reach a connection that
  // already exists.
  mPeerConnection = factory->Create(mPcConfig, libwebrtc::RTCMediaConstraints::Create());
  if (!mPeerConnection) {
    return false;
  }
  // The follow-up offer with the selected pairs comes from the side that placed the call, so an
  // incoming leg does not collect them.
  mCollectsCandidatePairs = mIsUac && mMediaSettings.iceEnabled;
  // Wrapper threads put this handle into their commands; it must be set before the observer is
  // registered on the next line.
  mNoticeHandle = mHandle;
  mPeerConnection->RegisterRTCPeerConnectionObserver(this);
  return mPeerConnection->IsInitialized();
}

// Only the first leg of an outgoing call has a peer connection: it made the
// offer, and every fork's answer answers that offer. The fork that answers
// takes the connection (and what hangs on it) before the first leg goes,
// whose destructor then finds nothing to close.
void LibWebRTCRemoteParticipant::adoptOfferMedia(RemoteParticipant& offerer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  auto* first = dynamic_cast<LibWebRTCRemoteParticipant*>(&offerer);
  // Nothing is taken over from another kind of participant, from the leg itself, or when this leg
  // already has a connection that would be overwritten.
  if (first == nullptr || first == this || mPeerConnection) {
    return;
  }
  VLTO_DCHECK_RUN_ON(&first->ownerThread());
  if (!first->mPeerConnection) {
    return;
  }
  InfoLog(<< "handle=" << mHandle << " adopts the peer connection of handle=" << first->mHandle);
  mPcConfig = first->mPcConfig;
  // The credentials belong to the offer that the connection has already made, so they have to move
  // with it; rewriter passes the user fragment on.
  mInitialIceUfrag = first->mInitialIceUfrag;
  mInitialIcePwd = first->mInitialIcePwd;
  mPcRemoteSdp = std::move(first->mPcRemoteSdp);
  mPeerConnection = std::move(first->mPeerConnection);
  mAudioTransceiver = std::move(first->mAudioTransceiver);
  mAudioSender = std::move(first->mAudioSender);
  mAudioReceiver = std::move(first->mAudioReceiver);
  mVideoTransceiver = std::move(first->mVideoTransceiver);
  mLocalAudioTrack = std::move(first->mLocalAudioTrack);
  mRemoteAudioTrack = std::move(first->mRemoteAudioTrack);
  // The camera use moves along with the track: the first leg's destructor now finds no track and
  // releases nothing, and this leg's destructor makes the one release.
  mLocalVideoTrack = std::move(first->mLocalVideoTrack);
  mRemoteVideoTrack = std::move(first->mRemoteVideoTrack);
  // A raw pointer is not cleared by a move, so the first leg's copy is nulled by hand; otherwise
  // both legs would claim the renderer.
  mRemoteRenderer = first->mRemoteRenderer;
  first->mRemoteRenderer = nullptr;
  // Both fields are also read on wrapper threads, hence the explicit atomic loads. They are set
  // before this leg becomes the observer.
  mCollectsCandidatePairs = first->mCollectsCandidatePairs.load();
  mNoticeHandle = first->mNoticeHandle.load();
  // From here on the wrapper's notices reach this leg; candidate pairs the
  // first leg collected meanwhile are dropped with it.
  mPeerConnection->RegisterRTCPeerConnectionObserver(this);
  if (mAudioReceiver) {
    mAudioReceiver->SetObserver(this);
  }
}

// Mode 0 serves an offer and creates the transceiver directly. Mode 1 serves an answer: it only
// adds the track, because WebRTC matches tracks added that way, and not explicitly created
// transceivers, to the m-lines of a remote offer. The transceiver is then found by
// getCreatedSendersReceivers.
void LibWebRTCRemoteParticipant::addAudioTransceiver(int mode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const auto factory = mMediaAdapter.factory();
  if (!factory || !mPeerConnection) {
    return;
  }
  mLocalAudioTrack = factory->CreateAudioTrack(factory->CreateAudioSource(1, 1),
                                               mMediaAdapter.labelPrefix() + "Audio");
  if (!mLocalAudioTrack) {
    return;
  }
  mLocalAudioTrack->set_enabled(true);
  if (mode == 1) {
    mPeerConnection->AddTrack(mLocalAudioTrack, {});
    return;
  }
  const auto init =
      libwebrtc::RTCRtpTransceiverInit::Create(libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {},
                                               {libwebrtc::RTCRtpEncodingParameters::Create()});
  const auto transceiver = mPeerConnection->AddTransceiver(mLocalAudioTrack, init);
  if (transceiver) {
    adoptAudioTransceiver(transceiver);
  }
}

// Works in the two modes of addAudioTransceiver, with the camera source acquired first. When no
// source can be had the leg simply gets no video sender.
void LibWebRTCRemoteParticipant::addVideoTransceiver(int mode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const auto factory = mMediaAdapter.factory();
  if (!factory || !mPeerConnection) {
    return;
  }
  // An existing track already holds its use of the source; acquiring again would leave a use that
  // nobody releases.
  if (!mLocalVideoTrack) {
    const auto source = mMediaAdapter.acquireVideoSource();
    if (!source) {
      return;
    }
    mLocalVideoTrack = factory->CreateVideoTrack(source, mMediaAdapter.labelPrefix() + "Video");
    if (!mLocalVideoTrack) {
      // Without a track the destructor would not release the source, so the use is given back
      // here.
      mMediaAdapter.releaseVideoSource();
      return;
    }
  }
  if (mode == 1) {
    mPeerConnection->AddTrack(mLocalVideoTrack, {});
    return;
  }
  const auto encoding = libwebrtc::RTCRtpEncodingParameters::Create();
  // The setting is in kbit/s and the encoding wants bit/s: 600 becomes 600000. Zero or less sets
  // no limit.
  if (mMediaAdapter.videoBitrateKbps() > 0) {
    encoding->set_max_bitrate_bps(mMediaAdapter.videoBitrateKbps() * 1000);
  }
  const auto init = libwebrtc::RTCRtpTransceiverInit::Create(
      libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {encoding});
  const auto transceiver = mPeerConnection->AddTransceiver(mLocalVideoTrack, init);
  if (transceiver) {
    adoptVideoTransceiver(transceiver);
  }
}

void LibWebRTCRemoteParticipant::adoptAudioTransceiver(
    const scoped_refptr<libwebrtc::RTCRtpTransceiver>& transceiver) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mAudioTransceiver = transceiver;
  mAudioTransceiver->SetDirectionWithError(libwebrtc::RTCRtpTransceiverDirection::kSendRecv);
  // Codec preferences shape the next description the connection creates, so this must run before
  // CreateOffer or CreateAnswer.
  mMediaAdapter.factory()->SetCodecPreferences(transceiver, mMediaSettings.audioCodecs,
                                               libwebrtc::RTCMediaType::kAudio);
  mAudioSender = transceiver->sender();
  mAudioReceiver = transceiver->receiver();
  if (mAudioReceiver) {
    // From here on first-packet and DTMF notices arrive on this leg.
    mAudioReceiver->SetObserver(this);
    mRemoteAudioTrack = mAudioReceiver->track();
  }
}

void LibWebRTCRemoteParticipant::adoptVideoTransceiver(
    const scoped_refptr<libwebrtc::RTCRtpTransceiver>& transceiver) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mVideoTransceiver = transceiver;
  mVideoTransceiver->SetDirectionWithError(libwebrtc::RTCRtpTransceiverDirection::kSendRecv);
  mMediaAdapter.factory()->SetCodecPreferences(transceiver, mMediaSettings.videoCodecs,
                                               libwebrtc::RTCMediaType::kVideo);
  if (transceiver->receiver()) {
    mRemoteVideoTrack = asVideoTrack(transceiver->receiver()->track());
    // Attaches a renderer that the host may have set before there was a remote track.
    LibWebRTCMediaStackAdapter::addRendererToTrack(mRemoteVideoTrack, mRemoteRenderer);
  }
}

// Finds the transceivers behind tracks added in mode 1. It runs after the remote offer is set,
// when they are tied to m-lines, and before the answer is created, so that the codec preferences
// still count.
void LibWebRTCRemoteParticipant::getCreatedSendersReceivers() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  for (const auto& transceiver : mPeerConnection->transceivers().std_vector()) {
    const auto sender = transceiver->sender();
    const auto track = sender ? sender->track() : nullptr;
    if (!track) {
      continue;
    }
    // The track id is the link between our track and its transceiver, since mode 1 keeps no
    // transceiver of its own.
    if (mLocalAudioTrack && track->id().std_string() == mLocalAudioTrack->id().std_string()) {
      adoptAudioTransceiver(transceiver);
    } else if (mLocalVideoTrack &&
               track->id().std_string() == mLocalVideoTrack->id().std_string()) {
      adoptVideoTransceiver(transceiver);
    }
  }
}

// The counterpart for video added during a call: it leaves the audio side alone, and does not
// touch the video transceiver's direction or codec preferences.
void LibWebRTCRemoteParticipant::getCreatedVideoSenderReceiver() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "try to getCreatedVideoSenderReceiver");
  if (!mLocalVideoTrack) {
    return;
  }
  for (const auto& transceiver : mPeerConnection->transceivers().std_vector()) {
    const auto sender = transceiver->sender();
    const auto track = sender ? sender->track() : nullptr;
    if (track && track->id().std_string() == mLocalVideoTrack->id().std_string()) {
      mVideoTransceiver = transceiver;
      if (transceiver->receiver()) {
        mRemoteVideoTrack = asVideoTrack(transceiver->receiver()->track());
        LibWebRTCMediaStackAdapter::addRendererToTrack(mRemoteVideoTrack, mRemoteRenderer);
      }
      InfoLog(<< "getCreatedVideoSenderReceiver mid:" << transceiver->mid().std_string());
      return;
    }
  }
}

// --- Offer ---

void LibWebRTCRemoteParticipant::buildSdpOffer(SdpReadyCallback done) {
  buildOffer(std::move(done), 0);
}

// Makes the offer, gives it to the peer connection and either releases it at once or parks it
// until ICE has gathered. retryCount is 0 for a new request; the renegotiation timer passes on the
// count of the restart it repeats.
void LibWebRTCRemoteParticipant::buildOffer(SdpReadyCallback done, int retryCount) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Read before createOfferPC, which resets the flag once the restart is under way.
  const bool iceRestart = mMediaSettings.changedPreferredLocalIp;
  // Remembered before the connection is made, since the choice between sending now and waiting
  // depends on what existed on entry.
  const bool hadPeerConnection = static_cast<bool>(mPeerConnection);
  if (!hadPeerConnection) {
    if (!createPeerConnection(true)) {
      // No command exists yet, so the completion is called directly; after the move below it must
      // be reached through the command.
      done(false, SdpContents());
      return;
    }
    addAudioTransceiver(0);
    if (mMediaSettings.videoEnabled) {
      addVideoTransceiver(0);
    }
  }
  if (mVideoUpgradeRequested) {
    addVideoTransceiver(0);
  }
  std::unique_ptr<SdpReadyCmd> command = makeSdpReadyCmd(std::move(done), false);
  command->mRetryCount = retryCount;
  command->mRetryLimit = iceRestart ? kIceRestartRetries : 0;
  if (!createOfferPC(*command, iceRestart)) {
    failBuild(std::move(command));
    return;
  }
  // Built after the transceivers and a possible restart, because a rewriter is a snapshot of the
  // leg's state at this moment.
  const SdpRewriter rules = rewriter();
  SdpContents& offer = command->mHeld.sdp();
  rules.updateDirectionAttrsPC(offer);
  rules.setProtocolAndSdesCrypto(offer);
  SdpRewriter::removeUnsupportedRtcpFb(offer);
  // A copy is needed: once the command is parked a wrapper thread may take and change it, so the
  // reference offer must not be used after that.
  const SdpContents forPeerConnection = offer;
  // An offer on a connection that has its addresses goes out now; a new
  // connection, an ICE restart or added video wait for ICE to gather.
  const bool sendNow = hadPeerConnection && !iceRestart && !mVideoUpgradeRequested;
  // Cleared only after sendNow has been worked out from it.
  if (mVideoUpgradeRequested) {
    mVideoUpgradeRequested = false;
    mVideoUpgradeOfferSent = true;
  }
  if (!sendNow) {
    // Must come before SetLocalDescription, which starts gathering: candidates can arrive before
    // that call returns, and OnIceCandidate drops them when no command is parked.
    installPendingSdpCmd(std::move(command));
  }
  if (!setLocalDescriptionPC(forPeerConnection, false)) {
    // For a parked offer the slot may already be empty because a wrapper thread took the command.
    // failBuild then gets null and does nothing, so the completion is not run a second time.
    failBuild(sendNow ? std::move(command) : takePendingSdpCmd());
    return;
  }
  if (sendNow) {
    releaseOfferNow(*command);
  }
}

// The path without gathering: the addresses are known, so the offer is finished and delivered
// within the caller's turn rather than through the command queue.
void LibWebRTCRemoteParticipant::releaseOfferNow(SdpReadyCmd& command) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  prepareLocalSdpForSip(command, true);
  command.mCompletion(true, command.mHeld.sdp());
  if (mLocalAudioTrack) {
    // The microphone track follows the hold state after the offer has gone out: held means
    // disabled, resumed means enabled.
    mLocalAudioTrack->set_enabled(!mLocalAudioHold);
  }
}

void LibWebRTCRemoteParticipant::failBuild(std::unique_ptr<SdpReadyCmd> command) {
  if (command) {
    command->mCompletion(false, SdpContents());
  }
}

// Takes a snapshot of the address settings along with the liveness pointer, so the command can be
// worked on by wrapper threads without touching the leg.
std::unique_ptr<LibWebRTCRemoteParticipant::SdpReadyCmd>
LibWebRTCRemoteParticipant::makeSdpReadyCmd(SdpReadyCallback done, bool isAnswer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return std::make_unique<SdpReadyCmd>(mSelf, mHandle, std::move(done), isAnswer,
                                       HeldLocalSdp(heldSdpSettings()));
}

void LibWebRTCRemoteParticipant::installPendingSdpCmd(std::unique_ptr<SdpReadyCmd> command) {
  // Declared outside the locked block so that a replaced command, and whatever its completion
  // owns, is destroyed after the mutex is free.
  std::unique_ptr<SdpReadyCmd> replaced;
  {
    vlto_rtc::MutexLock lock(mPendingMutex);
    replaced = std::move(mPendingSdpCmd);
    mPendingSdpCmd = std::move(command);
  }
  if (replaced) {
    InfoLog(<< "A new local SDP replaces the one held for handle=" << replaced->mHandle);
  }
}

std::unique_ptr<LibWebRTCRemoteParticipant::SdpReadyCmd>
LibWebRTCRemoteParticipant::takePendingSdpCmd() {
  vlto_rtc::MutexLock lock(mPendingMutex);
  // Moving empties the slot under the lock, so of several threads asking for the parked command
  // one gets it and the others get null.
  return std::move(mPendingSdpCmd);
}

void LibWebRTCRemoteParticipant::refreshIceCredentials() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mInitialIceUfrag = resip::Random::getRandomBase64(3);
  mInitialIcePwd = resip::Random::getRandomBase64(7);
}

// Asks the wrapper for an offer and stores it in the command. An error and a missing reply both
// come back as a failed SdpData, so the caller sees one kind of failure.
bool LibWebRTCRemoteParticipant::createOfferPC(SdpReadyCmd& command, bool iceRestart) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const auto constraints = libwebrtc::RTCMediaConstraints::Create();
  constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveAudio, "true");
  // Video is requested only when it is both enabled in the settings and in use on this call.
  constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveVideo,
                                      mMediaSettings.videoEnabled && mHasVideo ? "true" : "false");
  if (iceRestart) {
    constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kIceRestart, "true");
    refreshIceCredentials();
    command.mHeld.restartGathering();
    resetChangedPreferredLocalIpFlag();
  }
  const auto reply = makeReply<SdpData>();
  // The handlers capture the reply and nothing of the leg or the command, since they may still run
  // after the wait has timed out or the leg is gone.
  mPeerConnection->CreateOffer(
      [reply](const libwebrtc::string& sdp, const libwebrtc::string& type) {
        reply->set({sdp.std_string(), type.std_string(), true});
      },
      [reply](const char* error) {
        InfoLog(<< "CreateOffer: " << error);
        reply->set({});
      },
      constraints);
  command.mCreated = reply->wait("CreateOffer").value_or(SdpData{});
  if (command.mCreated.success) {
    command.mHeld.sdp() = parseSdp(command.mCreated.sdp);
  }
  return command.mCreated.success;
}

// --- Answer ---

void LibWebRTCRemoteParticipant::buildSdpAnswer(const SdpContents& remoteOffer,
                                                SdpReadyCallback done) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Refers to done in place, so it is valid only until done is moved into the command; later
  // failures go through failBuild.
  auto fail = [&done] { done(false, SdpContents()); };
  SdpContents offer(remoteOffer);
  // Recorded before unsupported media are removed, because the answer to the SIP peer has to match
  // the m-lines as they were offered.
  std::vector<SdpRewriter::OfferedMedium> offered = SdpRewriter::describeOffer(offer);
  const SdpRewriter rules = rewriter();
  SdpRewriter::removeUnsupportedMedia(offer, &offered);
  rules.applyCodecFilter(offer);
  rules.prepareRemoteSdpForNoIce(offer);
  rules.adaptH264Fmtp(offer);
  rules.limitVideoBandwidth(offer);
  rules.checkRtcpMuxAndGroup(offer);
  const bool hadPeerConnection = static_cast<bool>(mPeerConnection);
  bool upgrade = false;
  if (hadPeerConnection) {
    // Must come before the remote description is set, so that the added video track can be matched
    // to the offer's video m-line.
    upgrade = acceptPeerVideoUpgrade(offer);
    if (!setRemoteDescriptionPC(offer, false)) {
      fail();
      return;
    }
    if (upgrade) {
      getCreatedVideoSenderReceiver();
    }
  } else {
    // Decided before a connection exists, since the result also determines whether the connection
    // may use SRTP at all.
    const SdpRewriter::SrtpPolicy policy = rules.checkSrtpPolicy(offer);
    if (!policy.acceptable || !createPeerConnection(policy.uniform)) {
      fail();
      return;
    }
    // Tracks are added before the remote offer and their transceivers looked up after it; the
    // other order would leave the offered m-lines without our senders.
    addAudioTransceiver(1);
    if (mMediaSettings.videoEnabled && sdpHasActiveVideo(offer)) {
      addVideoTransceiver(1);
      setHasVideo(true);
    }
    if (!setRemoteDescriptionPC(offer, false)) {
      fail();
      return;
    }
    getCreatedSendersReceivers();
  }
  std::unique_ptr<SdpReadyCmd> command = makeSdpReadyCmd(std::move(done), true);
  command->mOffered = std::move(offered);
  if (!createAnswerPC(*command)) {
    failBuild(std::move(command));
    return;
  }
  SdpContents& answer = command->mHeld.sdp();
  // A fresh rewriter is taken because the connection, created above for a new leg, is part of the
  // snapshot.
  rewriter().updateDirectionAttrsPC(answer);
  SdpRewriter::removeUnsupportedRtcpFb(answer);
  SdpRewriter::removeRtcpWhenRtcpMux(answer);
  const SdpContents forPeerConnection = answer;
  // An answer on a connection that has its addresses goes out on the next
  // turn; the call's first answer and one adding video wait for ICE.
  const bool sendNow = hadPeerConnection && !upgrade;
  if (!sendNow) {
    // As with an offer, the command has to be in place before SetLocalDescription lets candidates
    // arrive.
    installPendingSdpCmd(std::move(command));
  }
  if (!setLocalDescriptionPC(forPeerConnection, true)) {
    failBuild(sendNow ? std::move(command) : takePendingSdpCmd());
    return;
  }
  if (upgrade) {
    // Only the notice of the upgrade is posted here; the answer itself stays parked until its
    // ports are ready.
    post(std::make_unique<VideoUpgradeNotifCmd>(mConversationManager, mHandle, true, false));
  } else if (sendNow) {
    // Goes through the queue, so the completion runs after buildSdpAnswer has returned and not
    // inside it.
    post(std::move(command));
  }
}

// Tells whether the peer is adding video to a call whose last local SDP had none, and prepares the
// leg for it. It may change the offer, so it has to run before the offer reaches the peer
// connection.
bool LibWebRTCRemoteParticipant::acceptPeerVideoUpgrade(SdpContents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!sdpHasActiveVideo(offer) || !mLocalSdp || sdpHasActiveVideo(*mLocalSdp)) {
    return false;
  }
  // Mode 2 refuses the upgrade, as does a call that does not accept video. Port 0 is how SDP
  // offer/answer marks an m-line as rejected, so the call goes on with audio.
  if (mMediaSettings.upgradeToVideoMode == 2 || !mMediaSettings.acceptVideo) {
    for (auto& medium : offer.session().media()) {
      if (medium.name() == "video") {
        medium.setPort(0);
      }
    }
    return false;
  }
  addVideoTransceiver(1);
  setHasVideo(true);
  if (mMediaSettings.upgradeToVideoMode == 1) {
    // Mode 1 accepts the video but starts with the camera off; this needs the track that
    // addVideoTransceiver has just made.
    muteCam(true);
  }
  return true;
}

bool LibWebRTCRemoteParticipant::createAnswerPC(SdpReadyCmd& command) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const auto reply = makeReply<SdpData>();
  mPeerConnection->CreateAnswer(
      [reply](const libwebrtc::string& sdp, const libwebrtc::string& type) {
        reply->set({sdp.std_string(), type.std_string(), true});
      },
      [reply](const char* error) {
        InfoLog(<< "CreateAnswer: " << error);
        reply->set({});
      },
      libwebrtc::RTCMediaConstraints::Create());
  command.mCreated = reply->wait("CreateAnswer").value_or(SdpData{});
  if (!command.mCreated.success) {
    return false;
  }
  command.mHeld.sdp() = parseSdp(command.mCreated.sdp);
  StackLog(<< "createAnswerPC: " << command.mCreated.sdp);
  // Done before buildSdpAnswer copies the SDP for the peer connection, so that the connection and
  // the SIP peer see the same credentials.
  rewriter().unifyIceCredentials(command.mHeld.sdp());
  return true;
}

// Waits until the wrapper has accepted the text. False covers both a refusal and no reply within
// the bound, so it does not prove that the description was left unapplied.
bool LibWebRTCRemoteParticipant::setLocalDescriptionPC(const SdpContents& sdp, bool isAnswer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const std::string text = encodeSdp(sdp);
  DebugLog(<< "setLocalDescriptionPC: " << text);
  const auto reply = makeReply<bool>();
  mPeerConnection->SetLocalDescription(
      text, isAnswer ? "answer" : "offer", [reply] { reply->set(true); },
      [reply](const char* error) {
        InfoLog(<< error);
        reply->set(false);
      });
  return reply->wait("SetLocalDescription").value_or(false);
}

bool LibWebRTCRemoteParticipant::setRemoteDescriptionPC(const SdpContents& sdp, bool isAnswer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  std::string text;
  // The SDP comes from the peer and encoding it can throw; here that becomes an ordinary failure
  // instead of escaping into the SIP stack.
  try {
    text = encodeSdp(sdp);
  } catch (const resip::BaseException& e) {
    ErrLog(<< "Error while setting remote description: " << e);
    return false;
  }
  // Kept as the connection sees it, after all rewriting, because prepareLocalSdpForSip later takes
  // the peer's candidates from it by m-line index.
  mPcRemoteSdp = std::make_unique<SdpContents>(parseSdp(text));
  const auto reply = makeReply<bool>();
  mPeerConnection->SetRemoteDescription(
      text, isAnswer ? "answer" : "offer", [reply] { reply->set(true); },
      [reply](const char* error) {
        ErrLog(<< "SetRemoteDescription: " << error);
        reply->set(false);
      });
  return reply->wait("SetRemoteDescription").value_or(false);
}

// A dry run on a copy: no connection is made and no call state changes. Every audio m-line has to
// pass, and the SRTP policy must be acceptable as well.
bool LibWebRTCRemoteParticipant::canAcceptSdp(const SdpContents& remoteOffer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  SdpContents offer(remoteOffer);
  const SdpRewriter rules = rewriter();
  rules.applyCodecFilter(offer);
  for (const auto& medium : offer.session().media()) {
    if (medium.name() != "audio") {
      continue;
    }
    const auto& codecs = medium.codecs();
    // Telephone-event carries only key presses, so an audio line with nothing else left after the
    // codec filter has no voice codec in common and is refused.
    if (medium.port() == 0 || codecs.empty() ||
        (codecs.size() == 1 && codecs.front() == SdpContents::Session::Codec::TelephoneEvent)) {
      WarningLog(<< "Can't accept - no common audio codecs");
      return false;
    }
  }
  const bool acceptable = rules.checkSrtpPolicy(offer).acceptable;
  DebugLog(<< "canAcceptSdp:" << acceptable);
  return acceptable;
}

// Applies the peer's answer to our outstanding offer. In the stable state no offer is outstanding,
// for example when the answer was already applied, and the connection would reject another.
void LibWebRTCRemoteParticipant::handleAnswer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mRemoteSdp) {
    InfoLog(<< "Skip empty remote sdp: ");
    return;
  }
  if (!mPeerConnection ||
      mPeerConnection->signaling_state() == libwebrtc::RTCSignalingState::kStable) {
    InfoLog(<< "handleAnswer skip as pc empty or already in state 'stable'");
    return;
  }
  SdpContents answer(*mRemoteSdp);
  rewriter().prepareRemoteAnswer(answer, mSessionMedia);
  setHasVideo(sdpHasActiveVideo(answer));
  setRemoteDescriptionPC(answer, true);
  // WebRTC takes candidates only once a remote description is set, so this follows the call above.
  addRemoteCandidatesFromSdp(answer);
}

void LibWebRTCRemoteParticipant::onSdpUpdated(bool) {}

// --- The local SDP on its way to the SIP peer ---

void LibWebRTCRemoteParticipant::onSdpReady(SdpReadyCmd& command) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // What the candidates taught about the call's addresses.
  const HeldLocalSdp& held = command.mHeld;
  // The addresses are stored before the failure check, so what the candidates revealed is kept for
  // later offers even when this SDP cannot be sent.
  if (held.publicSrflxAddr() != mMediaSettings.publicSrflxAddr) {
    setPublicSrflxAddr(held.publicSrflxAddr());
  }
  if (!held.preferredLocalNetId().empty()) {
    setPreferredLocalNetId(held.preferredLocalNetId());
  }
  // The address taken without a preferred one stays the call's: its later
  // offers and answers use it too.
  if (mMediaSettings.preferredLocalIp.empty()) {
    mMediaSettings.preferredLocalIp = held.localIp();
  }
  if (command.mFailed) {
    ErrLog(<< "No usable local address for the call's media, handle=" << mHandle);
    command.mCompletion(false, SdpContents());
    return;
  }
  // For an offer the peer's candidates are not added here; they come with its answer in
  // handleAnswer. An answer already has the peer's offer to take them from.
  prepareLocalSdpForSip(command, command.mIsAnswer);
  command.mCompletion(true, command.mHeld.sdp());
}

// Turns the connection's SDP into the one the SIP peer gets. This happens after the local
// description was set, so the changes do not reach the connection.
void LibWebRTCRemoteParticipant::prepareLocalSdpForSip(SdpReadyCmd& command,
                                                       bool addRemoteCandidates) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const SdpRewriter rules = rewriter();
  SdpContents& sdp = command.mHeld.sdp();
  if (command.mIsAnswer) {
    rules.prepareLocalAnswerForSip(sdp, command.mOffered);
    // Remembers the media layout agreed in this answer; later local offers and the handling of
    // remote answers are shaped by it.
    mSessionMedia = command.mOffered;
  } else {
    rules.prepareLocalOfferForSip(sdp, mSessionMedia);
  }
  // The peer's addresses as the peer connection took them (its m-lines).
  if (addRemoteCandidates && mPcRemoteSdp) {
    addRemoteCandidatesFromSdp(*mPcRemoteSdp);
  }
  setLocalSdp(sdp);
}

void LibWebRTCRemoteParticipant::addRemoteCandidatesFromSdp(const SdpContents& remoteSdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mPeerConnection) {
    return;
  }
  // The rewriter supplies the mid and m-line index with each candidate, which is how the
  // connection finds the transport it belongs to.
  for (const auto& candidate : rewriter().remoteCandidatesFromSdp(remoteSdp)) {
    mPeerConnection->AddCandidate(candidate.mid, candidate.mlineIndex, candidate.text);
  }
}

// Sends the offer that confirms the addresses ICE chose: each m-line keeps its selected local
// candidates and names the matching remote ones. It edits the stored local SDP in place. Without
// ICE or a local SDP there is nothing to confirm.
void LibWebRTCRemoteParticipant::provideOfferAfterIce(const CandidatePairs& pairs) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mLocalSdp || !mMediaSettings.iceEnabled) {
    return;
  }
  SdpContents& sdp = *mLocalSdp;
  // An SDP sent again with changes needs a higher origin version; the system time supplies it.
  sdp.session().origin().setVersion(resip::ResipClock::getSystemTime());
  for (auto& medium : sdp.session().media()) {
    // Copied out first, because the next line clears the attributes and the loop adds back just
    // the selected ones.
    const std::list<Data> candidates = medium.getValues("candidate");
    medium.clearAttribute("candidate");
    std::string rtp;
    std::string rtcp;
    for (const Data& value : candidates) {
      std::string address;
      std::string port;
      int component = 0;
      if (!parseUdpCandidateAddress(value.toString(), address, port, component)) {
        continue;
      }
      const CandidatePair pair = matchSelectedCandidatePair(pairs, address, port, component);
      // Component 0 is what matchSelectedCandidatePair returns for "no match"; real components are
      // 1 for RTP and 2 for RTCP. Unselected candidates are thus left out.
      if (pair.component == 0) {
        continue;
      }
      medium.addAttribute("candidate", value);
      (component == 1 ? rtp : rtcp) =
          std::to_string(component == 1 ? 1 : 2) + " " + pair.remoteIp + " " + pair.remotePort;
    }
    // With RTP to remote port 4000 and RTCP to 4001 the value reads "1 host 4000 2 host 4001".
    // When RTCP shares the RTP port there is no second component and only the first triple is
    // written.
    medium.addAttribute("remote-candidates", rtcp.empty() ? rtp : rtp + " " + rtcp);
  }
  try {
    // The dialog may refuse an offer in its present state by throwing; that is logged and the call
    // goes on with the SDP already exchanged.
    mDialogSet.provideOfferToSession(sdp, mInviteSessionHandle, false);
  } catch (const resip::BaseException& e) {
    ErrLog(<< "Error while provide offer after finish Ice: " << e);
  }
}

// Takes a snapshot of settings, holds and adapter values. A rewriter kept across a change of these
// still works by the old values, so callers get a new one after such a change.
SdpRewriter LibWebRTCRemoteParticipant::rewriter() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  SdpRewriter::Settings settings;
  const CallMediaSettings& media = mMediaSettings;
  settings.iceEnabled = media.iceEnabled;
  settings.rtcpMux = media.rtcpMux;
  settings.sdesSrtp = media.sdesSrtp;
  settings.dtlsSrtp = media.dtlsSrtp;
  settings.secureMedia = media.secureMedia;
  settings.useTurn = media.useTurn;
  settings.videoEnabled = media.videoEnabled;
  settings.transportProfile = media.sdpTransportProfile();
  settings.sdesKeyAudio = media.sdesKey1;
  settings.sdesKeyOther = media.sdesKey2;
  settings.preferredLocalNetId = media.preferredLocalNetId;
  // Only the two codec lists are copied into the filter, which then depends neither on the leg's
  // lifetime nor on its other settings.
  CallMediaSettings codecs;
  codecs.audioCodecs = media.audioCodecs;
  codecs.videoCodecs = media.videoCodecs;
  settings.removeCodec = [codecs](const std::string& name, bool audio) {
    return codecs.filterCodecs(name, audio);
  };
  settings.localAudioHold = mLocalAudioHold;
  settings.localVideoHold = mLocalVideoHold;
  settings.remoteAudioHold = mRemoteAudioHold;
  settings.remoteVideoHold = mRemoteVideoHold;
  settings.iceUfrag = mInitialIceUfrag;
  settings.hasPeerConnection = static_cast<bool>(mPeerConnection);
  settings.videoBitrateKbps = mMediaAdapter.videoBitrateKbps();
  settings.h264ProfileLevelIds = mMediaAdapter.h264ProfileLevelIds();
  settings.h264PacketizationMode = mMediaAdapter.h264PacketizationMode();
  return SdpRewriter(std::move(settings));
}

// The address settings a parked command works with on wrapper threads. Later changes to the call's
// settings do not reach a command already made.
HeldLocalSdp::Settings LibWebRTCRemoteParticipant::heldSdpSettings() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  HeldLocalSdp::Settings settings;
  settings.iceEnabled = mMediaSettings.iceEnabled;
  settings.useStun = mMediaSettings.useStun;
  settings.useTurn = mMediaSettings.useTurn;
  settings.preferredLocalIp = mMediaSettings.preferredLocalIp;
  settings.publicSrflxAddr = mMediaSettings.publicSrflxAddr;
  // The transport is consulted only as a fallback; an address the call already has is never
  // replaced.
  if (settings.preferredLocalIp.empty()) {
    useAccountTransportAddress(settings);
  }
  return settings;
}

// The user agent finds the account's local address asynchronously, so a
// call placed or answered right after the account was added has none yet.
// Its media then takes the address the account's transport is bound to,
// when that is a specific one, else the first host candidate of the
// transport's IP version.
void LibWebRTCRemoteParticipant::useAccountTransportAddress(
    HeldLocalSdp::Settings& settings) const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  UserAgent* userAgent = mConversationManager.getUserAgent();
  const TransportInfo* transport =
      userAgent != nullptr && mMediaSettings.profile != nullptr
          ? userAgent->findTransport(mMediaSettings.profile->transportId)
          : nullptr;
  // The settings are left as they were, so the preferred address stays empty.
  if (transport == nullptr) {
    return;
  }
  // Set even when the bound address is a wildcard, since the choice of the first host candidate
  // still depends on the IP version.
  settings.ipv6 = transport->ipVersion == resip::V6;
  const std::string& bound = transport->ipInterface;
  const bool specific = !bound.empty() && bound != "0.0.0.0" && bound != "::";
  if (specific) {
    settings.preferredLocalIp = bound;
  }
  InfoLog(<< "No preferred local address yet for handle=" << mHandle << ", the media takes "
          << (specific ? bound : std::string("its first host candidate")));
}

// --- Media operations ---

void LibWebRTCRemoteParticipant::setExternalRenderer(IRtcRenderer* renderer, bool) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The renderer is remembered even when no remote track exists yet; it is attached when the video
  // transceiver is adopted.
  LibWebRTCMediaStackAdapter::attachRenderer(mRemoteVideoTrack, mRemoteRenderer, renderer);
}

void LibWebRTCRemoteParticipant::recordCall(const std::string& path) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "rec call: " << mHandle << " path: " << path);
  // The recording is set on the remote track, so before there is one the request has no effect and
  // is not remembered.
  if (mRemoteAudioTrack) {
    static_cast<libwebrtc::RTCAudioTrack*>(mRemoteAudioTrack.get())->SetRecordingPath(path);
  }
}

bool LibWebRTCRemoteParticipant::muteMic(bool mute) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "muteMic for call: " << mHandle << " muteFlag: " << mute);
  mMediaAdapter.muteMic(mHandle, mute);
  return true;
}

bool LibWebRTCRemoteParticipant::muteCam(bool mute) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "muteCam for call: " << mHandle << " muteFlag: " << mute);
  // Returns false when the leg sends no video. The track is switched and not removed, so no new
  // offer is needed.
  return mLocalVideoTrack && mLocalVideoTrack->set_enabled(!mute);
}

void LibWebRTCRemoteParticipant::insertDtmfAsRtp(const DtmfRequest& request) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mAudioSender) {
    return;
  }
  // Digits are dropped when there is no audio sender or it cannot send DTMF.
  if (const auto dtmf = mAudioSender->dtmf_sender()) {
    dtmf->InsertDtmf(request.digits, request.durationMs, request.pauseMs);
  }
}

// Serves two uses of one timer: an armed command means an ICE restart found no usable address and
// must be built again, otherwise a plain renegotiation is due.
void LibWebRTCRemoteParticipant::renegotiateTimerTick() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  WarningLog(<< "renegotiateTimerTick");
  std::unique_ptr<SdpReadyCmd> retry;
  {
    vlto_rtc::MutexLock lock(mPendingMutex);
    // Checked and taken under one lock, so a wrapper thread cannot post the same command in
    // between. An unarmed command is still gathering and stays where it is.
    if (mPendingSdpCmd && mPendingSdpCmd->mRetryArmed) {
      retry = std::move(mPendingSdpCmd);
    }
  }
  if (!retry) {
    reIce();
    return;
  }
  // The ICE restart's offer never went out, so the leg still waits for it:
  // build it again, restarting ICE once more.
  mMediaSettings.changedPreferredLocalIp = true;
  buildOffer(std::move(retry->mCompletion), retry->mRetryCount);
}

// Blocks until the wrapper answers or the bound passes. The string stays empty when no statistics
// can be had.
std::string LibWebRTCRemoteParticipant::getCallStats() {
  std::string stats;
  collectCallStats(&stats);
  return stats;
}

// With an output string the reports are returned as a JSON array, with null they are logged stream
// by stream. It does nothing unless the connection is stable, has audio both ways and Info logging
// is on.
void LibWebRTCRemoteParticipant::collectCallStats(std::string* output) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mPeerConnection || !mPeerConnection->IsInitialized() || !mAudioReceiver || !mAudioSender ||
      mPeerConnection->signaling_state() != libwebrtc::RTCSignalingState::kStable ||
      !resip::isLogLevelEnabled(resip::Log::Info)) {
    return;
  }
  using Reports = std::vector<CallStatsFormatter::Report>;
  const auto reply = makeReply<std::optional<Reports>>();
  mPeerConnection->GetStats(
      [reply](const libwebrtc::vector<scoped_refptr<libwebrtc::MediaRTCStats>>& reports) {
        reply->set(CallStatsFormatter::fromWrapper(reports));
      },
      [reply](const char* error) {
        InfoLog(<< "Can't get call stats: " << error);
        reply->set(std::nullopt);
      });
  // Two kinds of "nothing" meet here: the outer optional is empty on a timeout, the inner one when
  // the wrapper reports an error. Both end up as no reports.
  const std::optional<Reports> reports = reply->wait("GetStats").value_or(std::nullopt);
  if (!reports) {
    return;
  }
  if (output != nullptr) {
    *output = CallStatsFormatter::toJsonArray(*reports);
    return;
  }
  for (const std::string& stream : CallStatsFormatter::streamObjects(*reports)) {
    InfoLog(<< "Call " << mHandle << " report: " << stream);
  }
}

// --- Wrapper notices ---

void LibWebRTCRemoteParticipant::OnSignalingStateChanged(libwebrtc::RTCSignalingState state) {
  DebugLog(<< "signalingState changed to: " << static_cast<int>(state));
}

void LibWebRTCRemoteParticipant::OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState) {}

// Runs on a wrapper thread and touches nothing but the parked command. The candidate that makes
// the last port ready sends the SDP on its way without waiting for gathering to end.
void LibWebRTCRemoteParticipant::OnIceCandidate(
    scoped_refptr<libwebrtc::RTCIceCandidate> candidate) {
  if (!candidate) {
    return;
  }
  const std::string text = candidate->candidate().std_string();
  const int mlineIndex = candidate->sdp_mline_index();
  std::unique_ptr<SdpReadyCmd> ready;
  {
    vlto_rtc::MutexLock lock(mPendingMutex);
    // No SDP is waiting, either because it was already sent or because it needed no gathering;
    // further candidates are ignored.
    if (!mPendingSdpCmd) {
      return;
    }
    StackLog(<< "OnIceCandidate:" << text << " mlineIdx:" << mlineIndex);
    if (!mPendingSdpCmd->mHeld.addCandidate(text, mlineIndex) ||
        !mPendingSdpCmd->mHeld.allPortsReady()) {
      return;
    }
    InfoLog(<< "allPortsReady");
    // Taken while the lock is still held, so the gathering-complete notice cannot post the same
    // command again.
    ready = std::move(mPendingSdpCmd);
  }
  post(std::move(ready));
}

void LibWebRTCRemoteParticipant::OnIceGatheringStateChanged(libwebrtc::RTCIceGatheringState state) {
  std::unique_ptr<SdpReadyCmd> ready;
  // Zero means that no retry is wanted.
  ParticipantHandle retryHandle = 0;
  {
    vlto_rtc::MutexLock lock(mPendingMutex);
    InfoLog(<< "iceGatheringState changed to: " << static_cast<int>(state)
            << " cmd:" << static_cast<const void*>(mPendingSdpCmd.get()));
    if (state != libwebrtc::RTCIceGatheringState::kComplete || !mPendingSdpCmd) {
      return;
    }
    ready = takeIfGatheringDone(retryHandle);
  }
  // Posting and starting the timer happen outside the lock, so the conversation manager is never
  // called with mPendingMutex held.
  if (ready) {
    post(std::move(ready));
  }
  if (retryHandle != 0) {
    mConversationManager.startCallRenegotiateTimer(retryHandle, kIceRestartRetryMs);
  }
}

// Decides what the end of gathering means; the caller holds mPendingMutex and has checked that a
// command is parked. It returns the command to post, or null with retryHandle set when the timer
// shall try again.
std::unique_ptr<LibWebRTCRemoteParticipant::SdpReadyCmd>
LibWebRTCRemoteParticipant::takeIfGatheringDone(ParticipantHandle& retryHandle) {
  SdpReadyCmd& pending = *mPendingSdpCmd;
  // With ICE the SDP goes out with whatever candidates were found; without it each port needs its
  // address first.
  if (pending.mHeld.settings().iceEnabled || pending.mHeld.allPortsReady()) {
    return std::move(mPendingSdpCmd);
  }
  // An ICE restart with a limit of 2 is retried at counts 0 and 1; the third completion compares 2
  // with 2 and fails. The command stays parked meanwhile, so its completion is kept for
  // renegotiateTimerTick.
  if (pending.mRetryCount++ < pending.mRetryLimit) {
    pending.mRetryArmed = true;
    retryHandle = pending.mHandle;
    return nullptr;
  }
  // The completion works on call state only the SIP processing thread may
  // touch: the failure goes there.
  pending.mFailed = true;
  return std::move(mPendingSdpCmd);
}

void LibWebRTCRemoteParticipant::OnIceConnectionStateChanged(
    libwebrtc::RTCIceConnectionState state) {
  InfoLog(<< "iceConnectionState changed to: " << static_cast<int>(state));
  if (state != libwebrtc::RTCIceConnectionState::kConnected) {
    return;
  }
  // Taken under the lock but posted after it. The pairs are absent on a leg that does not collect
  // them or when none changed since the last connect.
  std::unique_ptr<CandPairChangedCmd> pairs;
  {
    vlto_rtc::MutexLock lock(mPendingMutex);
    pairs = std::move(mPendingCandPairCmd);
  }
  // Posted ahead of the pairs, so the restart is marked as finished before the follow-up offer is
  // made.
  post(std::make_unique<IceConnStateCmd>(mSelf, mNoticeHandle));
  if (pairs) {
    post(std::move(pairs));
  }
}

void LibWebRTCRemoteParticipant::CandidatePairChanged(const libwebrtc::string& localAddress,
                                                      const libwebrtc::string& remoteAddress,
                                                      int component) {
  InfoLog(<< "CandidatePairChanged localAddr: " << localAddress.std_string()
          << " remoteAddr: " << remoteAddress.std_string() << " component:" << component);
  // An atomic read on a wrapper thread, made before the lock so that legs without a follow-up
  // offer skip the work.
  if (!mCollectsCandidatePairs) {
    return;
  }
  CandidatePair pair;
  pair.component = component;
  splitHostPort(localAddress.std_string(), pair.localIp, pair.localPort);
  splitHostPort(remoteAddress.std_string(), pair.remoteIp, pair.remotePort);
  vlto_rtc::MutexLock lock(mPendingMutex);
  // The first pair creates the command and later ones join it until ICE connects; a pair that
  // changes after that starts a new command for the next connect.
  if (!mPendingCandPairCmd) {
    mPendingCandPairCmd = std::make_unique<CandPairChangedCmd>(mSelf, mNoticeHandle);
  }
  mPendingCandPairCmd->mPairs.push_back(std::move(pair));
}

void LibWebRTCRemoteParticipant::OnRenegotiationNeeded() {
  InfoLog(<< "OnRenegotiationNeeded");
}

void LibWebRTCRemoteParticipant::OnIceCandidateError(const libwebrtc::string&, int,
                                                     const libwebrtc::string&, int,
                                                     const libwebrtc::string&) {}
void LibWebRTCRemoteParticipant::OnIceCandidatesRemoved(
    const libwebrtc::vector<scoped_refptr<libwebrtc::RTCIceCandidate>>&) {}
void LibWebRTCRemoteParticipant::OnIceConnectionReceivingChange(bool) {}
void LibWebRTCRemoteParticipant::OnTrack(scoped_refptr<libwebrtc::RTCRtpTransceiver>) {}
void LibWebRTCRemoteParticipant::OnAddTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) {}
void LibWebRTCRemoteParticipant::OnRemoveTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) {}

void LibWebRTCRemoteParticipant::OnFirstPacketReceived() {
  post(std::make_unique<RtpNoticeCmd>(mSelf, RtpNoticeCmd::kFirstPacket));
}

void LibWebRTCRemoteParticipant::OnDtmfReceived(int tone) {
  post(std::make_unique<RtpNoticeCmd>(mSelf, tone));
}

// The way from any wrapper thread to the SIP processing thread; the command runs there later, when
// the leg may already be gone.
void LibWebRTCRemoteParticipant::post(std::unique_ptr<resip::DumCommand> command) {
  mConversationManager.postCommand(std::move(command));
}

// --- Candidate texts ---

bool LibWebRTCRemoteParticipant::parseUdpCandidateAddress(const std::string& value,
                                                          std::string& address, std::string& port,
                                                          int& component) {
  // The words come in the order foundation, component, transport, priority, address, port: "1 1
  // udp 100 host 4000 typ host" gives host, 4000 and component 1. Fewer than six words or another
  // transport returns false.
  std::istringstream words(value);
  std::string foundation;
  std::string componentText;
  std::string transport;
  std::string priority;
  if (!(words >> foundation >> componentText >> transport >> priority >> address >> port) ||
      transport != "udp") {
    return false;
  }
  // Anything other than 1 counts as the RTCP component.
  component = componentText == "1" ? 1 : 2;
  return true;
}

LibWebRTCRemoteParticipant::CandidatePair LibWebRTCRemoteParticipant::matchSelectedCandidatePair(
    const CandidatePairs& pairs, const std::string& address, const std::string& port,
    int component) {
  for (const CandidatePair& pair : pairs) {
    // All three must agree: RTP and RTCP may share an address, and ports are compared as text. The
    // first match is returned.
    if (pair.localIp == address && pair.localPort == port && pair.component == component) {
      return pair;
    }
  }
  return {};
}

void LibWebRTCRemoteParticipant::splitHostPort(const std::string& text, std::string& host,
                                               std::string& port) {
  // The last colon is the one before the port, as an IPv6 host has colons of its own. "[v6]:4000"
  // is split into "[v6]" and "4000", and the brackets are removed below so that the host compares
  // equal to a candidate's address.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    // Without a colon port is left as the caller passed it.
    host = text;
  } else {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
  }
}

}  // namespace recon
