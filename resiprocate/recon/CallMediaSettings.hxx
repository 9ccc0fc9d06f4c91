#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rutil/Data.hxx"

namespace recon {

class ConversationProfile;

// The media and header settings of one call, filled from the account's
// profile and read by the WebRTC call leg when it builds and rewrites SDP.
//
// Threads: SIP processing thread (the call leg's).
struct CallMediaSettings {
  using HeaderList = std::vector<std::pair<resip::Data, resip::Data>>;

  // Takes the account's media settings: secure media, RTCP-mux, AVPF, ICE
  // and its server, codecs, preferred address, upgrade-to-video mode; draws
  // fresh SDES keys when SDES is on.
  void applyConversationProfile(std::shared_ptr<ConversationProfile> conversationProfile);
  // The transport profile of the media lines of an outgoing SDP
  // ("RTP/AVP", "RTP/SAVP", "UDP/TLS/RTP/SAVP" or their AVPF forms).
  const char* sdpTransportProfile() const;
  // Whether codecName must be removed because the account does not allow it
  // (an empty allowed list removes nothing).
  bool filterCodecs(const std::string& codecName, bool audio) const;

  // Headers added to the initial INVITE, in order.
  HeaderList extraHeaders;
  // Network id of the local ICE candidate preferred for the call.
  std::string preferredLocalNetId;
  // Display name of the initial INVITE's From.
  std::string displayName;
  // Video is offered and answered.
  bool videoEnabled = false;
  // Offers built with an ICE restart so far.
  uint32_t iceRestartCount = 0;
  std::shared_ptr<ConversationProfile> profile;
  // The next offer restarts ICE.
  bool changedPreferredLocalIp = false;
  // An ICE restart is under way.
  bool iceRestart = false;
  // "turn:" + TURN server, else "stun:" + STUN server, else empty.
  std::string iceServer;
  std::string turnUser;
  std::string turnPassword;
  std::string preferredLocalIp;
  // Public server-reflexive address learnt from ICE.
  std::string publicSrflxAddr;
  // The account's allowed codecs, one letter each ("A" opus ... "S" AV1).
  std::string audioCodecs;
  std::string videoCodecs;
  bool sdesSrtp = false;
  bool dtlsSrtp = false;
  bool rtcpMux = false;
  bool secureMedia = false;
  bool avpf = false;
  bool iceEnabled = false;
  bool useStun = false;
  bool useTurn = false;
  // SDES master keys: base64 of 30 random bytes each.
  resip::Data sdesKey1;
  resip::Data sdesKey2;
  // The account's upgrade-to-video mode, 0 to 3.
  uint32_t upgradeToVideoMode = 1;
  // The host's answer to the last video upgrade request.
  bool acceptVideo = true;
};

}  // namespace recon
