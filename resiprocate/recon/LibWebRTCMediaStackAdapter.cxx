// Placeholder until the WebRTC media adapter lands: no media engine.
#include "recon/LibWebRTCMediaStackAdapter.hxx"

namespace recon {

LibWebRTCMediaStackAdapter::LibWebRTCMediaStackAdapter(ConversationManager& conversationManager)
    : MediaStackAdapter(conversationManager) {}

LibWebRTCMediaStackAdapter::~LibWebRTCMediaStackAdapter() = default;

bool LibWebRTCMediaStackAdapter::initialize(const MediaInitSettings&) {
  return true;
}

void LibWebRTCMediaStackAdapter::shutdown() {}
void LibWebRTCMediaStackAdapter::recordCall(ParticipantHandle, const std::string&) {}
void LibWebRTCMediaStackAdapter::playAudio(uint32_t, ParticipantHandle, const std::string&, int,
                                           int) {}
void LibWebRTCMediaStackAdapter::playInternalTone(int, uint32_t, const std::string&) {}
void LibWebRTCMediaStackAdapter::stopPlayback(uint32_t) {}
void LibWebRTCMediaStackAdapter::muteMic(ParticipantHandle, bool) {}
void LibWebRTCMediaStackAdapter::switchToCall(ParticipantHandle, bool) {}
void LibWebRTCMediaStackAdapter::releaseCall(ParticipantHandle) {}
void LibWebRTCMediaStackAdapter::makeConference() {}
void LibWebRTCMediaStackAdapter::setLocalVideoRenderer(IRtcRenderer*) {}
void LibWebRTCMediaStackAdapter::setVideoParams(int, int, int, int, int, const std::string&, int) {}
bool LibWebRTCMediaStackAdapter::isPlayoutStarted() const {
  return false;
}
void LibWebRTCMediaStackAdapter::initAndStartPlayout() {}
void LibWebRTCMediaStackAdapter::stopPlayout() {}
bool LibWebRTCMediaStackAdapter::vuMeterEnabled() const {
  return false;
}

libwebrtc::scoped_refptr<libwebrtc::RTCVideoSource>
LibWebRTCMediaStackAdapter::acquireVideoSource() {
  return nullptr;
}
void LibWebRTCMediaStackAdapter::releaseVideoSource() {}
void LibWebRTCMediaStackAdapter::attachRenderer(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>&, IRtcRenderer*& slot,
    IRtcRenderer* renderer) {
  slot = renderer;
}
void LibWebRTCMediaStackAdapter::addRendererToTrack(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>&, IRtcRenderer*) {}
void LibWebRTCMediaStackAdapter::removeRendererFromTrack(
    const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>&, IRtcRenderer*& slot) {
  slot = nullptr;
}
bool LibWebRTCMediaStackAdapter::zipFile(const std::string&, const std::string&,
                                         const std::string&) {
  return false;
}

libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnectionFactory> LibWebRTCMediaStackAdapter::factory()
    const {
  return nullptr;
}
libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> LibWebRTCMediaStackAdapter::audioPlayer()
    const {
  return nullptr;
}
libwebrtc::scoped_refptr<libwebrtc::RTCAudioDevice> LibWebRTCMediaStackAdapter::audioDevice()
    const {
  return nullptr;
}
libwebrtc::scoped_refptr<libwebrtc::RTCVideoDevice> LibWebRTCMediaStackAdapter::videoDevice()
    const {
  return nullptr;
}
int LibWebRTCMediaStackAdapter::videoBitrateKbps() const {
  return 600;
}
const std::string& LibWebRTCMediaStackAdapter::labelPrefix() const {
  static const std::string empty;
  return empty;
}
bool LibWebRTCMediaStackAdapter::aes128Sha32Enabled() const {
  return false;
}
const resip::Data& LibWebRTCMediaStackAdapter::h264ProfileLevelIds() const {
  return resip::Data::Empty;
}
const resip::Data& LibWebRTCMediaStackAdapter::h264PacketizationMode() const {
  return resip::Data::Empty;
}

void LibWebRTCMediaStackAdapter::OnAudioPlayerState(uint32_t, int) {}
void LibWebRTCMediaStackAdapter::OnAudioDevicesChanged() {}
void LibWebRTCMediaStackAdapter::OnDefaultAudioDeviceChanged(int, const libwebrtc::string&) {}

}  // namespace recon
