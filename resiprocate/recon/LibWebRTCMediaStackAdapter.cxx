#include "recon/LibWebRTCMediaStackAdapter.hxx"

#include "libwebrtc.h"
#include "recon/ConversationManager.hxx"
#include "rutil/Logger.hxx"

namespace recon {

namespace {

using libwebrtc::LibWebRTC;
using libwebrtc::RTCLoggingSeverity;

// Internal tone kinds (dial, ring, call waiting) and the wrapper's tones.
constexpr int kRingToneKind = 1;
constexpr int kCallWaitingToneKind = 2;
constexpr int kWrapperDialTone = 18;
constexpr int kWrapperRingTone = 19;
constexpr int kWrapperCallWaitingTone = 22;

// The camera index that reopens the running capturer's camera.
constexpr int kReopenCameraIndex = 777;

constexpr int kMinVideoSide = 120;
constexpr int kMaxVideoSide = 1920;
constexpr int kMaxFramerate = 30;
// What a caller passes for a side of the size or for the rotation to keep
// the stored one.
constexpr int kKeep = -1;

// The wrapper's threshold for our log level: everything at trace, warnings
// and worse at warning, its info lines otherwise.
RTCLoggingSeverity wrapperThreshold(int logLevel) {
  if (logLevel == resip::Log::Stack) {
    return RTCLoggingSeverity::kVerbose;
  }
  return logLevel == resip::Log::Warning ? RTCLoggingSeverity::kWarning : RTCLoggingSeverity::kInfo;
}

int wrapperTone(int kind) {
  switch (kind) {
    case kRingToneKind:
      return kWrapperRingTone;
    case kCallWaitingToneKind:
      return kWrapperCallWaitingTone;
    default:
      return kWrapperDialTone;
  }
}

bool isVideoSide(int pixels) {
  return pixels >= kMinVideoSide && pixels <= kMaxVideoSide;
}

}  // namespace

LibWebRTCMediaStackAdapter::LibWebRTCMediaStackAdapter(ConversationManager& conversationManager)
    : MediaStackAdapter(conversationManager) {}

LibWebRTCMediaStackAdapter::~LibWebRTCMediaStackAdapter() = default;

bool LibWebRTCMediaStackAdapter::initialize(const MediaInitSettings& settings) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  LibWebRTC::SetLogMessageHandler(&LibWebRTCMediaStackAdapter::forwardWrapperLog,
                                  wrapperThreshold(settings.logLevel));
  LibWebRTC::Initialize(settings.platformHandles[0]);

  libwebrtc::RTCFactoryConfiguration configuration;
  configuration.host_handles[0] = settings.platformHandles[2];
  configuration.host_handles[1] = settings.platformHandles[3];
  configuration.host_handles[2] = settings.platformHandles[1];
  configuration.audio_level_metering = settings.vuMeterEnabled;
  configuration.field_trials = settings.fieldTrials;
  mFactory = LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
  if (mFactory) {
    mFactory->Initialize(libwebrtc::RTCMediaType::kAudio);
    mFactory->Initialize(libwebrtc::RTCMediaType::kVideo);
    libwebrtc::string profileLevelIds;
    libwebrtc::string packetizationMode;
    mFactory->GetSupportedH264Parameters(profileLevelIds, packetizationMode);
    mH264ProfileLevelIds = profileLevelIds.std_string();
    mH264PacketizationMode = packetizationMode.std_string();
    InfoLog(<< "Supported H264 profLevel:" << mH264ProfileLevelIds
            << " packetization:" << mH264PacketizationMode);
    mAudioPlayer = mFactory->GetAudioPlayer();
    mAudioDevice = mFactory->GetAudioDevice();
    mVideoDevice = mFactory->GetVideoDevice();
  } else {
    ErrLog(<< "No media: the WebRTC library made no peer-connection factory");
  }
  if (mAudioPlayer) {
    mAudioPlayer->SetStereoRecording(settings.recordStereo);
    mAudioPlayer->RegisterObserver(this);
  }
  if (mAudioDevice) {
    mAudioDevice->RegisterObserver(this);
  }
  if (mVideoDevice) {
    mVideoDeviceIndex = mVideoDevice->InitialDeviceIndex();
  }
  mAes128Sha32Enabled = settings.aes128Sha32Enabled;
  mVuMeterEnabled = settings.vuMeterEnabled;
  mLabelPrefix = settings.applicationName;
  // The SIP processing thread, which starts next, owns the adapter from now.
  mSipThread.detach();
  return true;
}

void LibWebRTCMediaStackAdapter::shutdown() {
  // The SIP processing thread has ended: the uninitialising thread owns the
  // adapter again.
  mSipThread.detach();
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // Nothing of the wrapper may outlive its termination.
  releaseLocalVideo();
  if (mAudioPlayer) {
    mAudioPlayer->RegisterObserver(nullptr);
    mAudioPlayer = nullptr;
  }
  if (mAudioDevice) {
    mAudioDevice->RegisterObserver(nullptr);
    mAudioDevice = nullptr;
  }
  mVideoDevice = nullptr;
  if (mFactory) {
    mFactory->Terminate();
    mFactory = nullptr;
  }
  LibWebRTC::RemoveLogMessageHandler();
  LibWebRTC::Terminate();
  WarningLog(<< "shutdown");
}

void LibWebRTCMediaStackAdapter::releaseLocalVideo() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mLocalVideoSource && mLocalRenderer != nullptr) {
    mLocalVideoSource->RemoveRenderer(mLocalRenderer);
  }
  mLocalVideoSource = nullptr;
  mVideoCapturer = nullptr;
  mVideoSourceUsers = 0;
}

// --- Players, mixer, recording ---

void LibWebRTCMediaStackAdapter::recordCall(ParticipantHandle call, const std::string& path) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mAudioPlayer) {
    mAudioPlayer->RecordCall(call, path);
  }
}

void LibWebRTCMediaStackAdapter::playAudio(uint32_t playerId, ParticipantHandle call,
                                           const std::string& path, int tone, int durationMs) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (!mAudioPlayer) {
    return;
  }
  if (!path.empty()) {
    InfoLog(<< "Play audio: " << playerId << " to call:" << call << " file: " << path << " duration"
            << durationMs);
    mAudioPlayer->PlayFile(playerId, path, durationMs == 0);
  } else {
    InfoLog(<< "Play audio: " << playerId << " to call:" << call << " tone: " << tone << " duration"
            << durationMs);
    mAudioPlayer->PlayTone(playerId, tone, durationMs);
  }
  mAudioPlayer->RouteToCall(playerId, call, false);
}

void LibWebRTCMediaStackAdapter::playInternalTone(int kind, uint32_t playerId,
                                                  const std::string& path) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (!mAudioPlayer) {
    return;
  }
  if (!path.empty()) {
    mAudioPlayer->PlayFile(playerId, path, true);
  } else {
    mAudioPlayer->PlayTone(playerId, wrapperTone(kind), 0);
  }
  mAudioPlayer->RouteToCall(playerId, libwebrtc::RTCAudioPlayer::kLocalPlayout, false);
}

void LibWebRTCMediaStackAdapter::stopPlayback(uint32_t playerId) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mAudioPlayer) {
    mAudioPlayer->Stop(playerId);
  }
}

void LibWebRTCMediaStackAdapter::muteMic(ParticipantHandle call, bool mute) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mAudioPlayer) {
    mAudioPlayer->RouteToCall(libwebrtc::RTCAudioPlayer::kMicrophoneSource, call, mute);
  }
}

void LibWebRTCMediaStackAdapter::switchToCall(ParticipantHandle call, bool on) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (!on) {
    stopPlayout();
    return;
  }
  initAndStartPlayout();
  if (mAudioPlayer) {
    mAudioPlayer->SwitchToCall(call);
  }
}

void LibWebRTCMediaStackAdapter::releaseCall(ParticipantHandle call) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mAudioPlayer) {
    mAudioPlayer->ReleaseCall(call);
  }
}

void LibWebRTCMediaStackAdapter::makeConference() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mAudioPlayer) {
    mAudioPlayer->MakeConference();
  }
}

// --- Video ---

void LibWebRTCMediaStackAdapter::setLocalVideoRenderer(IRtcRenderer* renderer) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mLocalVideoSource && mLocalRenderer != nullptr) {
    mLocalVideoSource->RemoveRenderer(mLocalRenderer);
  }
  mLocalRenderer = renderer;
  if (mLocalVideoSource && mLocalRenderer != nullptr) {
    mLocalVideoSource->AddRenderer(mLocalRenderer);
  }
}

void LibWebRTCMediaStackAdapter::setVideoParams(int deviceIndex, int width, int height,
                                                int frameRate, int bitrateKbps,
                                                const std::optional<std::string>& noCameraImagePath,
                                                int rotation) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (deviceIndex == kReopenCameraIndex) {
    if (mVideoCapturer) {
      mVideoCapturer->SetDeviceIndex(deviceIndex);
    }
    return;
  }
  if (deviceIndex >= 0) {
    mVideoDeviceIndex = deviceIndex;
    InfoLog(<< "Set video device index: " << deviceIndex);
  }
  // A side given alone goes with the stored other side.
  const int newWidth = width == kKeep ? mVideoWidth : width;
  const int newHeight = height == kKeep ? mVideoHeight : height;
  if ((width != kKeep || height != kKeep) && isVideoSide(newWidth) && isVideoSide(newHeight)) {
    mVideoWidth = newWidth;
    mVideoHeight = newHeight;
    InfoLog(<< "Set video resolution: " << newWidth << "x" << newHeight);
  }
  if (frameRate >= 1 && frameRate <= kMaxFramerate) {
    mVideoFramerate = frameRate;
    InfoLog(<< "Set video framerate: " << frameRate);
  }
  if (bitrateKbps > 0) {
    mVideoBitrateKbps = bitrateKbps;
    InfoLog(<< "Set video bitrate (kbps): " << bitrateKbps);
  }
  if (noCameraImagePath && *noCameraImagePath != mNoCamImgPath) {
    mNoCamImgPath = *noCameraImagePath;
    InfoLog(<< "noCamImgPath: " << mNoCamImgPath);
  }
  if (rotation != kKeep) {
    mVideoRotation = rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
    InfoLog(<< "Set video rotation: " << mVideoRotation);
  }
}

libwebrtc::scoped_refptr<libwebrtc::RTCVideoSource>
LibWebRTCMediaStackAdapter::acquireVideoSource() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (mLocalVideoSource) {
    ++mVideoSourceUsers;
    return mLocalVideoSource;
  }
  if (!mFactory || !mVideoDevice) {
    return nullptr;
  }
  if (!mVideoCapturer) {
    InfoLog(<< "Video devices:" << mVideoDevice->NumberOfDevices()
            << " noCamImgPath:" << mNoCamImgPath);
    mVideoCapturer =
        mVideoDevice->Create(mNoCamImgPath, static_cast<uint32_t>(mVideoDeviceIndex), mVideoWidth,
                             mVideoHeight, mVideoFramerate, mVideoRotation);
    if (!mVideoCapturer) {
      InfoLog(<< "Can't access local camera");
      return nullptr;
    }
  }
  mLocalVideoSource = mFactory->CreateVideoSource(mVideoCapturer, mLabelPrefix + "Video");
  if (!mLocalVideoSource) {
    return nullptr;
  }
  mLocalVideoSource->SetState(1);
  if (mLocalRenderer != nullptr) {
    mLocalVideoSource->AddRenderer(mLocalRenderer);
  }
  mVideoSourceUsers = 1;
  return mLocalVideoSource;
}

void LibWebRTCMediaStackAdapter::releaseVideoSource() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (--mVideoSourceUsers > 0) {
    return;
  }
  releaseLocalVideo();
  mLocalRenderer = nullptr;
}

void LibWebRTCMediaStackAdapter::attachRenderer(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track, IRtcRenderer*& slot,
    IRtcRenderer* renderer) {
  if (track && slot != nullptr) {
    track->RemoveRenderer(slot);
  }
  slot = renderer;
  addRendererToTrack(track, renderer);
}

void LibWebRTCMediaStackAdapter::addRendererToTrack(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track, IRtcRenderer* renderer) {
  if (track && renderer != nullptr) {
    track->AddRenderer(renderer);
  }
}

void LibWebRTCMediaStackAdapter::removeRendererFromTrack(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track, IRtcRenderer*& slot) {
  if (track && slot != nullptr) {
    track->RemoveRenderer(slot);
  }
  slot = nullptr;
}

bool LibWebRTCMediaStackAdapter::zipFile(const std::string& source, const std::string& destination,
                                         const std::string& entryName) {
  return LibWebRTC::ZipFile(source, destination, entryName) == 0;
}

// --- Playout ---

bool LibWebRTCMediaStackAdapter::isPlayoutStarted() const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  return mPlayoutStarted;
}

void LibWebRTCMediaStackAdapter::initAndStartPlayout() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  DebugLog(<< "initAndStartPlayout:" << mPlayoutStarted);
  if (mPlayoutStarted) {
    return;
  }
  mPlayoutStarted = true;
  if (mAudioDevice) {
    mAudioDevice->StartPlayout();
  }
}

void LibWebRTCMediaStackAdapter::stopPlayout() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  DebugLog(<< "stopPlayout:" << mPlayoutStarted);
  if (!mPlayoutStarted) {
    return;
  }
  mPlayoutStarted = false;
  if (mAudioDevice) {
    mAudioDevice->StopPlayout();
  }
}

// --- Accessors ---

bool LibWebRTCMediaStackAdapter::vuMeterEnabled() const {
  return mVuMeterEnabled;
}

libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnectionFactory> LibWebRTCMediaStackAdapter::factory()
    const {
  return mFactory;
}

libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> LibWebRTCMediaStackAdapter::audioPlayer()
    const {
  return mAudioPlayer;
}

libwebrtc::scoped_refptr<libwebrtc::RTCAudioDevice> LibWebRTCMediaStackAdapter::audioDevice()
    const {
  return mAudioDevice;
}

libwebrtc::scoped_refptr<libwebrtc::RTCVideoDevice> LibWebRTCMediaStackAdapter::videoDevice()
    const {
  return mVideoDevice;
}

int LibWebRTCMediaStackAdapter::videoBitrateKbps() const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  return mVideoBitrateKbps;
}

const std::string& LibWebRTCMediaStackAdapter::labelPrefix() const {
  return mLabelPrefix;
}

bool LibWebRTCMediaStackAdapter::aes128Sha32Enabled() const {
  return mAes128Sha32Enabled;
}

const resip::Data& LibWebRTCMediaStackAdapter::h264ProfileLevelIds() const {
  return mH264ProfileLevelIds;
}

const resip::Data& LibWebRTCMediaStackAdapter::h264PacketizationMode() const {
  return mH264PacketizationMode;
}

// --- Wrapper notices (wrapper threads) ---

void LibWebRTCMediaStackAdapter::OnAudioPlayerState(uint32_t playerId, int state) {
  if (ConversationManager::isInternalTonePlayer(playerId)) {
    return;
  }
  if (state == libwebrtc::RTCAudioPlayer::kStarted ||
      state == libwebrtc::RTCAudioPlayer::kFinished ||
      state == libwebrtc::RTCAudioPlayer::kFailed) {
    mConversationManager.notifyPlayerState(playerId, state);
  }
  if (state != libwebrtc::RTCAudioPlayer::kStarted &&
      state != libwebrtc::RTCAudioPlayer::kFinished) {
    InfoLog(<< "AudioPlay::Failed playerId:" << playerId);
  }
}

// The time of each notice in the log: the manager settles it 200 ms later.
void LibWebRTCMediaStackAdapter::OnAudioDevicesChanged() {
  DebugLog(<< "OnAudioDevicesChanged");
  mConversationManager.notifyDevicesChanged(0);
}

void LibWebRTCMediaStackAdapter::OnDefaultAudioDeviceChanged(int kind,
                                                             const libwebrtc::string& deviceId) {
  DebugLog(<< "OnDefaultAudioDeviceChanged kind:" << kind << " id:" << deviceId.std_string());
  mConversationManager.notifyDefDeviceChanged(kind == libwebrtc::RTCAudioDevice::kRecording,
                                              deviceId.std_string(), false);
}

void LibWebRTCMediaStackAdapter::forwardWrapperLog(RTCLoggingSeverity severity,
                                                   const libwebrtc::string& message) {
  std::string line = message.std_string();
  if (!line.empty()) {
    line.pop_back();
  }
  resip::logText(static_cast<int32_t>(severity), line.c_str());
}

}  // namespace recon
