#pragma once

#include <string>

#include "recon/RemoteParticipant.hxx"

namespace recon {

class LibWebRTCMediaStackAdapter;

// The WebRTC form of a call leg: one wrapper peer connection per call. It
// builds offers and answers through the wrapper, rewrites SDP between the
// form SIP peers use and the form WebRTC expects, holds a local SDP until
// its ICE candidates are known, and reports the wrapper's media notices.
//
// Threads: as RemoteParticipant; the wrapper's observer callbacks arrive on
// wrapper threads.
class LibWebRTCRemoteParticipant : public RemoteParticipant {
 public:
  // mediaAdapter (not owned) outlives the leg. isUac: the first leg of an
  // outgoing call (false for incoming calls and further forks).
  LibWebRTCRemoteParticipant(ParticipantHandle handle, ConversationManager& conversationManager,
                             LibWebRTCMediaStackAdapter& mediaAdapter,
                             resip::DialogUsageManager& dum, RemoteParticipantDialogSet& dialogSet,
                             bool isUac);
  ~LibWebRTCRemoteParticipant() override;

  // RemoteParticipant
  void buildSdpOffer(SdpReadyCallback done) override;
  void buildSdpAnswer(const resip::SdpContents& remoteOffer, SdpReadyCallback done) override;
  bool canAcceptSdp(const resip::SdpContents& remoteOffer) override;
  void handleAnswer() override;
  void onSdpUpdated(bool isOffer) override;
  void setExternalRenderer(IRtcRenderer* renderer, bool flag) override;
  void recordCall(const std::string& path) override;
  bool muteMic(bool mute) override;
  bool muteCam(bool mute) override;
  void insertDtmfAsRtp(const DtmfRequest& request) override;
  void renegotiateTimerTick() override;
  std::string getCallStats() override;

 private:
  LibWebRTCMediaStackAdapter& mMediaAdapter;
  const bool mIsUac;
};

}  // namespace recon
