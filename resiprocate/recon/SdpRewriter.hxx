#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rutil/Data.hxx"
#include "stack/SdpContents.hxx"

namespace recon {

// Rewrites SDP between the form SIP peers use and the form the call's WebRTC
// peer connection produces and accepts: the peer connection wants one
// transport per call with RTCP multiplexing, ICE attributes, header
// extensions and SSRC lines; SIP peers may do without any of these, use
// other transport profiles, offer more media than a call carries or hold a
// call by its direction attributes.
//
// Every rule edits an SDP body in place from the call's settings given at
// construction; none keeps state. The call leg builds one for each rewrite
// from its current media settings and hold flags.
//
// Threads: any; one rewriter and one body are used by one thread at a time.
class SdpRewriter {
 public:
  // What the rules read of the call.
  struct Settings {
    bool iceEnabled = false;
    bool rtcpMux = true;
    bool sdesSrtp = false;
    bool dtlsSrtp = false;
    // SDES or DTLS is required of the peer.
    bool secureMedia = false;
    bool useTurn = false;
    bool videoEnabled = false;
    // The transport profile of the media lines of a local offer.
    std::string transportProfile = "RTP/AVP";
    // SDES master keys (base64): of the audio medium and of every other one.
    resip::Data sdesKeyAudio;
    resip::Data sdesKeyOther;
    // Network id of the local candidate the call prefers (may be empty).
    std::string preferredLocalNetId;
    // True when the account does not allow a codec (name as in SDP) for the
    // medium kind; null allows every codec.
    std::function<bool(const std::string& codecName, bool audio)> removeCodec;
    bool localAudioHold = false;
    bool localVideoHold = false;
    bool remoteAudioHold = false;
    bool remoteVideoHold = false;
    // The call's current local ICE user fragment.
    resip::Data iceUfrag;
    // The call's peer connection exists.
    bool hasPeerConnection = false;
    // The media library's limits: video bitrate (kbit/s), H264
    // profile-level-ids (six hex characters each) and packetization mode.
    int videoBitrateKbps = 0;
    resip::Data h264ProfileLevelIds;
    resip::Data h264PacketizationMode;
  };

  // Whether a peer's offer may be answered under the call's SRTP settings,
  // and whether every active medium carries SDES keys or every active
  // medium a DTLS fingerprint (only then may the answer be secured).
  struct SrtpPolicy {
    bool acceptable = true;
    bool uniform = true;
  };

  // A remote candidate the peer connection is given for a peer without ICE.
  struct RemoteCandidate {
    std::string mid;
    int mlineIndex = 0;
    std::string text;
  };

  // One m-line of a SIP peer's offer as offered, kept to shape the answer
  // that goes back to it (RFC 3264 section 6). The call leg keeps the last
  // answered offer's as the session's m-lines: every later offer of ours
  // has them too (RFC 3264 section 8).
  struct OfferedMedium {
    resip::Data name;
    resip::Data protocol;
    std::vector<resip::Data> formats;
    bool sends = true;
    bool receives = true;
    // False for an m-line removed before the peer connection saw the offer.
    bool reachesPeerConnection = true;
  };

  explicit SdpRewriter(Settings settings);

  // --- A local SDP before the peer connection takes it ---
  // The direction of every medium from the hold flags of its kind:
  // sendrecv, recvonly (held by the peer), inactive (held here).
  void updateDirectionAttrsPC(resip::SdpContents& sdp) const;
  // Every medium gets the transport profile and, with SDES, the two crypto
  // lines (tags 1 and 2) with the call's keys.
  void setProtocolAndSdesCrypto(resip::SdpContents& sdp) const;
  // Drops the congestion-control feedback SIP peers do not take part in.
  static void removeUnsupportedRtcpFb(resip::SdpContents& sdp);
  static void removeRtcpWhenRtcpMux(resip::SdpContents& sdp);
  // Without ICE: every medium carries the first medium's ICE credentials.
  void unifyIceCredentials(resip::SdpContents& sdp) const;

  // --- A local SDP before the SIP peer gets it ---
  // Drops what a peer without ICE or RTCP multiplexing cannot use; an
  // offer's directions follow the hold flags (sendonly when held here). The
  // offer gets back every m-line of the session the peer connection does
  // not carry, at its place, refused (port 0).
  void prepareLocalOfferForSip(resip::SdpContents& offer,
                               const std::vector<OfferedMedium>& session) const;
  // The same for an answer, which also gets back every m-line of the offer
  // the peer connection did not see (rejected, port 0) and answers each
  // offered direction as RFC 3264 section 6.1 says.
  void prepareLocalAnswerForSip(resip::SdpContents& answer,
                                const std::vector<OfferedMedium>& offer) const;
  void updateDirectionAttrs(resip::SdpContents& sdp) const;

  // --- A peer's SDP before the peer connection takes it ---
  // The m-lines of an offer as offered; all reach the peer connection until
  // removeUnsupportedMedia says otherwise.
  static std::vector<OfferedMedium> describeOffer(const resip::SdpContents& offer);
  // For a peer's offer only: keeps one audio and one video medium, the
  // first live one of the kind (else its first); marks the others in
  // offered when given, for the answer to give them back refused
  // (prepareLocalAnswerForSip).
  static void removeUnsupportedMedia(resip::SdpContents& sdp,
                                     std::vector<OfferedMedium>* offered = nullptr);
  // A peer's answer to our offer: the m-lines of the session the peer
  // connection does not carry go, then the codec filter, RTCP multiplexing
  // and group, the rules without ICE, the H264 parameters. Every other
  // m-line keeps its place, a second one of a kind too: the answer pairs
  // with the offer m-line by m-line (RFC 3264 section 6), and the peer
  // connection made every other m-line of that offer.
  void prepareRemoteAnswer(resip::SdpContents& answer,
                           const std::vector<OfferedMedium>& session) const;
  void applyCodecFilter(resip::SdpContents& sdp) const;
  // Without ICE: our user fragment, no password and no candidates, so the
  // peer connection takes the media addresses as they are.
  void prepareRemoteSdpForNoIce(resip::SdpContents& sdp) const;
  void adaptH264Fmtp(resip::SdpContents& sdp) const;
  void limitVideoBandwidth(resip::SdpContents& sdp) const;
  void checkRtcpMuxAndGroup(resip::SdpContents& sdp) const;
  SrtpPolicy checkSrtpPolicy(const resip::SdpContents& offer) const;
  // Without ICE: a remote candidate for the RTP and the RTCP address of
  // every m-line with a connection; none with ICE or for malformed input.
  std::vector<RemoteCandidate> remoteCandidatesFromSdp(const resip::SdpContents& sdp) const;

  // The H264 format parameters rewritten to what the media library codes.
  static void replaceH264ProfileLevelId(resip::Data& parameters, const resip::Data& supported);
  static void replaceH264PacketizationMode(resip::Data& parameters, const resip::Data& mode);

 private:
  // The direction the hold flags ask of a medium, towards the peer
  // connection or the SIP peer.
  const char* chosenDirection(const resip::SdpContents::Session::Medium& medium,
                              bool forPeerConnection) const;
  void updateDirections(resip::SdpContents& sdp, bool forPeerConnection) const;
  void dropForSip(resip::SdpContents& sdp) const;
  // Inserts the session's m-lines the peer connection does not carry at
  // their places, refused; hands each other m-line to carried with its
  // session entry.
  static void putBackSessionMedia(resip::SdpContents& sdp,
                                  const std::vector<OfferedMedium>& session,
                                  const std::function<void(resip::SdpContents::Session::Medium&,
                                                           const OfferedMedium&)>& carried);
  static void removeSessionOnlyMedia(resip::SdpContents& sdp,
                                     const std::vector<OfferedMedium>& session);
  void answerDirection(resip::SdpContents::Session::Medium& medium,
                       const OfferedMedium& offered) const;
  void applyCodecFilter(resip::SdpContents::Session::Medium& medium) const;
  std::string remoteCandidateText(int component, const resip::Data& address,
                                  unsigned long port) const;

  const Settings mSettings;
};

}  // namespace recon
