// Placeholder until the WebRTC call leg lands: every offer and answer fails.
#include "recon/LibWebRTCRemoteParticipant.hxx"

namespace recon {

LibWebRTCRemoteParticipant::LibWebRTCRemoteParticipant(ParticipantHandle handle,
                                                       ConversationManager& conversationManager,
                                                       LibWebRTCMediaStackAdapter& mediaAdapter,
                                                       resip::DialogUsageManager& dum,
                                                       RemoteParticipantDialogSet& dialogSet,
                                                       bool isUac)
    : RemoteParticipant(handle, conversationManager, dum, dialogSet),
      mMediaAdapter(mediaAdapter),
      mIsUac(isUac) {}

LibWebRTCRemoteParticipant::~LibWebRTCRemoteParticipant() = default;

void LibWebRTCRemoteParticipant::buildSdpOffer(SdpReadyCallback done) {
  done(false, resip::SdpContents());
}

void LibWebRTCRemoteParticipant::buildSdpAnswer(const resip::SdpContents&, SdpReadyCallback done) {
  done(false, resip::SdpContents());
}

bool LibWebRTCRemoteParticipant::canAcceptSdp(const resip::SdpContents&) {
  return false;
}

void LibWebRTCRemoteParticipant::handleAnswer() {}

void LibWebRTCRemoteParticipant::onSdpUpdated(bool) {}

void LibWebRTCRemoteParticipant::setExternalRenderer(IRtcRenderer*, bool) {}

void LibWebRTCRemoteParticipant::recordCall(const std::string&) {}

bool LibWebRTCRemoteParticipant::muteMic(bool) {
  return true;
}

bool LibWebRTCRemoteParticipant::muteCam(bool) {
  return false;
}

void LibWebRTCRemoteParticipant::insertDtmfAsRtp(const DtmfRequest&) {}

void LibWebRTCRemoteParticipant::renegotiateTimerTick() {}

std::string LibWebRTCRemoteParticipant::getCallStats() {
  return {};
}

}  // namespace recon
