#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dum/DumCommand.hxx"
#include "recon/HeldLocalSdp.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/SdpRewriter.hxx"
#include "rtc_audio_track.h"
#include "rtc_peerconnection.h"
#include "rtc_peerconnection_observer.h"
#include "rtc_rtp_receiver_observer.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_track.h"
#include "velto/vlto_rtc/mutex.h"

namespace recon {

class LibWebRTCMediaStackAdapter;

// The WebRTC form of a call leg: one wrapper peer connection per call. It
// builds offers and answers through the wrapper, rewrites SDP between the
// form SIP peers use and the form WebRTC expects, holds a local SDP until
// its ICE candidates are known, and reports the wrapper's media notices.
//
// Threads: as RemoteParticipant, on the SIP processing thread, except the
// observer callbacks, which the wrapper calls on its signalling thread (and
// the receiver's on a wrapper thread). Those touch only the two pending
// command slots, under mPendingMutex, and hand everything else to the SIP
// processing thread as commands that find the leg through its liveness
// token. The SIP processing thread waits (bounded) for the wrapper; the
// wrapper's threads never wait for it, and nothing here holds mPendingMutex
// while it calls the wrapper.
class LibWebRTCRemoteParticipant : public RemoteParticipant,
                                   public libwebrtc::RTCPeerConnectionObserver,
                                   public libwebrtc::RTCRtpReceiverObserver {
 public:
  // One candidate pair ICE selected: local and remote host and port, and
  // the component (1 RTP, 2 RTCP). The empty pair has component 0.
  struct CandidatePair {
    std::string localIp;
    std::string localPort;
    std::string remoteIp;
    std::string remotePort;
    int component = 0;
  };
  using CandidatePairs = std::vector<CandidatePair>;

  // The leg while it lives, null once it is destroyed; commands posted for
  // it hold a copy and read it on the SIP processing thread.
  using Liveness = std::shared_ptr<LibWebRTCRemoteParticipant*>;

  // A local SDP ready for the SIP peer (or, failed, never to be).
  class SdpReadyCmd;
  // ICE connected (again): an ICE restart is over.
  class IceConnStateCmd;
  // The candidate pairs ICE selected for an outgoing call: a new offer names
  // them.
  class CandPairChangedCmd;
  // The first RTP packet or a DTMF event (RFC 4733) of the call.
  class RtpNoticeCmd;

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

 protected:
  // RemoteParticipant: a further fork of an outgoing call takes over the
  // peer connection that made the call's offer, with its transceivers,
  // tracks and observers.
  void adoptOfferMedia(RemoteParticipant& offerer) override;

 public:
  // libwebrtc::RTCPeerConnectionObserver (the wrapper's signalling thread)
  void OnSignalingStateChanged(libwebrtc::RTCSignalingState state) override;
  void OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState state) override;
  void OnIceGatheringStateChanged(libwebrtc::RTCIceGatheringState state) override;
  void OnIceConnectionStateChanged(libwebrtc::RTCIceConnectionState state) override;
  void OnIceCandidate(libwebrtc::scoped_refptr<libwebrtc::RTCIceCandidate> candidate) override;
  void OnIceCandidateError(const libwebrtc::string& address, int port, const libwebrtc::string& url,
                           int errorCode, const libwebrtc::string& errorText) override;
  void OnIceCandidatesRemoved(
      const libwebrtc::vector<libwebrtc::scoped_refptr<libwebrtc::RTCIceCandidate>>& candidates)
      override;
  void OnIceConnectionReceivingChange(bool receiving) override;
  void OnRenegotiationNeeded() override;
  void OnTrack(libwebrtc::scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver) override;
  void OnAddTrack(libwebrtc::scoped_refptr<libwebrtc::RTCRtpReceiver> receiver) override;
  void OnRemoveTrack(libwebrtc::scoped_refptr<libwebrtc::RTCRtpReceiver> receiver) override;
  void CandidatePairChanged(const libwebrtc::string& localAddress,
                            const libwebrtc::string& remoteAddress, int component) override;

  // libwebrtc::RTCRtpReceiverObserver (a wrapper thread)
  void OnFirstPacketReceived() override;
  void OnDtmfReceived(int tone) override;

  // The address, port and component of a UDP candidate attribute value
  // ("foundation component udp priority address port typ ..."); false for
  // any other (TCP candidates match no selected pair).
  static bool parseUdpCandidateAddress(const std::string& value, std::string& address,
                                       std::string& port, int& component);
  // The first pair whose local address, port and component are exactly
  // these; the empty pair when none is.
  static CandidatePair matchSelectedCandidatePair(const CandidatePairs& pairs,
                                                  const std::string& address,
                                                  const std::string& port, int component);
  // "host:port" split at its last colon, brackets around an IPv6 host
  // removed; without a colon the host is the whole text and port is kept.
  static void splitHostPort(const std::string& text, std::string& host, std::string& port);

 private:
  // What creating an offer or an answer gave.
  struct SdpData {
    std::string sdp;
    std::string type;
    bool success = false;
  };

  // --- Peer connection and transceivers ---
  bool createPeerConnection(bool secureMediaAllowed);
  // Mode 0 adds a transceiver (own offer); mode 1 only the local track (a
  // remote offer makes the transceiver, adopted afterwards).
  void addAudioTransceiver(int mode);
  void addVideoTransceiver(int mode);
  void getCreatedSendersReceivers();
  void getCreatedVideoSenderReceiver();
  void adoptAudioTransceiver(const libwebrtc::scoped_refptr<libwebrtc::RTCRtpTransceiver>& t);
  void adoptVideoTransceiver(const libwebrtc::scoped_refptr<libwebrtc::RTCRtpTransceiver>& t);

  // --- Offer and answer ---
  void buildOffer(SdpReadyCallback done, int retryCount);
  // The offer the builder made as the SIP peer gets it now.
  void releaseOfferNow(SdpReadyCmd& command);
  void failBuild(std::unique_ptr<SdpReadyCmd> command);
  std::unique_ptr<SdpReadyCmd> makeSdpReadyCmd(SdpReadyCallback done, bool isAnswer);
  // Replaces (and deletes) the pending command; a local SDP waits there
  // while ICE gathers.
  void installPendingSdpCmd(std::unique_ptr<SdpReadyCmd> command);
  std::unique_ptr<SdpReadyCmd> takePendingSdpCmd();
  // The blocking operations on the peer connection, each waiting at most
  // kWrapperReplyBound for the wrapper.
  bool createOfferPC(SdpReadyCmd& command, bool iceRestart);
  bool createAnswerPC(SdpReadyCmd& command);
  bool setLocalDescriptionPC(const resip::SdpContents& sdp, bool isAnswer);
  bool setRemoteDescriptionPC(const resip::SdpContents& sdp, bool isAnswer);
  // The peer's offer adds video to an established call: answered with video
  // (true), or refused by port 0 in offer (false).
  bool acceptPeerVideoUpgrade(resip::SdpContents& offer);
  void refreshIceCredentials();

  // --- The local SDP on its way to the SIP peer ---
  // On the SIP processing thread once the held SDP may go.
  void onSdpReady(SdpReadyCmd& command);
  void prepareLocalSdpForSip(SdpReadyCmd& command, bool addRemoteCandidates);
  void addRemoteCandidatesFromSdp(const resip::SdpContents& remoteSdp);
  void provideOfferAfterIce(const CandidatePairs& pairs);
  SdpRewriter rewriter() const;
  HeldLocalSdp::Settings heldSdpSettings() const;
  void useAccountTransportAddress(HeldLocalSdp::Settings& settings) const;

  // --- Wrapper notices (signalling thread) ---
  // Posts the pending SDP when it may go; the caller holds mPendingMutex.
  std::unique_ptr<SdpReadyCmd> takeIfGatheringDone(ParticipantHandle& retryHandle)
      VLTO_REQUIRES(mPendingMutex);
  void post(std::unique_ptr<resip::DumCommand> command);

  // --- Statistics ---
  // Into output when given, else into the log; nothing unless the call has
  // audio in a stable state and the log level is info or lower.
  void collectCallStats(std::string* output);

  LibWebRTCMediaStackAdapter& mMediaAdapter;
  const bool mIsUac;
  // The leg as the commands it posts find it.
  const Liveness mSelf;

  // --- SIP processing thread ---
  // The peer's SDP as the peer connection last took it.
  std::unique_ptr<resip::SdpContents> mPcRemoteSdp VLTO_GUARDED_BY(ownerThread());
  // The m-lines of the peer's offer we last answered: our later offers put
  // back those the peer connection does not carry (RFC 3264 section 8) and
  // take them out of the peer's answers again.
  std::vector<SdpRewriter::OfferedMedium> mSessionMedia VLTO_GUARDED_BY(ownerThread());
  // The local ICE user fragment (and password) of calls without ICE.
  resip::Data mInitialIceUfrag VLTO_GUARDED_BY(ownerThread());
  resip::Data mInitialIcePwd VLTO_GUARDED_BY(ownerThread());
  libwebrtc::RTCConfiguration mPcConfig VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnection> mPeerConnection
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCRtpTransceiver> mAudioTransceiver
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCRtpSender> mAudioSender VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCRtpReceiver> mAudioReceiver VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCRtpTransceiver> mVideoTransceiver
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioTrack> mLocalAudioTrack
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCMediaTrack> mRemoteAudioTrack
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack> mLocalVideoTrack
      VLTO_GUARDED_BY(ownerThread());
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack> mRemoteVideoTrack
      VLTO_GUARDED_BY(ownerThread());
  // The host's renderer of the call's video (not owned).
  IRtcRenderer* mRemoteRenderer VLTO_GUARDED_BY(ownerThread()) = nullptr;

  // --- Shared with the wrapper's signalling thread ---
  // An outgoing call with ICE collects the selected candidate pairs.
  std::atomic<bool> mCollectsCandidatePairs{false};
  // The handle when the peer connection was made, for the log lines of the
  // commands the notices post.
  std::atomic<ParticipantHandle> mNoticeHandle{0};
  vlto_rtc::Mutex mPendingMutex;
  // The local SDP held while ICE gathers.
  std::unique_ptr<SdpReadyCmd> mPendingSdpCmd VLTO_GUARDED_BY(mPendingMutex);
  // Pairs selected since ICE last connected.
  std::unique_ptr<CandPairChangedCmd> mPendingCandPairCmd VLTO_GUARDED_BY(mPendingMutex);
};

}  // namespace recon
