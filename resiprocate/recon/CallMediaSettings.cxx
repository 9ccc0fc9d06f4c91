/*
 * Copies an account's profile into the flat fields of one call, then answers from them which SDP
 * transport profile to write and which codecs to drop. applyConversationProfile has to run first,
 * since the two queries read only the copied fields and not the profile.
 */
#include "recon/CallMediaSettings.hxx"

#include "recon/ConversationProfile.hxx"
#include "rutil/Data.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"

namespace recon {

namespace {

// SDES master key and salt of AES_CM_128 (RFC 4568 section 6.1): 30 bytes.
constexpr unsigned kSdesKeyBytes = 30;

// The codec the host means by one letter of its codec lists.
const char* codecNameOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return "opus";
    // B and C share one name, so filterCodecs treats them alike.
    case 'B':
    case 'C':
      return "ISAC";
    case 'D':
      return "G722";
    case 'E':
      return "ILBC";
    case 'F':
      return "PCMU";
    case 'G':
      return "PCMA";
    case 'H':
      return "telephone-event";
    case 'I':
      return "CN";
    case 'J':
      return "G729";
    case 'P':
      return "H264";
    case 'Q':
      return "VP8";
    case 'R':
      return "VP9";
    case 'S':
      return "AV1";
    default:
      // A placeholder for unknown letters, which then permit no real codec.
      return "_";
  }
}

std::string lettersOf(const ConversationProfile::CodecList& codecs) {
  return std::string(codecs.begin(), codecs.end());
}

}  // namespace

void CallMediaSettings::applyConversationProfile(
    std::shared_ptr<ConversationProfile> conversationProfile) {
  profile = std::move(conversationProfile);
  // Without a profile the other fields keep the values they had.
  if (!profile) {
    return;
  }
  sdesSrtp = profile->isSecureMediaSdes();
  dtlsSrtp = profile->isSecureMediaDtls();
  secureMedia = sdesSrtp || dtlsSrtp;
  upgradeToVideoMode = static_cast<uint32_t>(profile->upgradeToVideoMode());
  if (sdesSrtp) {
    // 30 bytes give 40 base64 characters without padding. Each call of this method draws new keys.
    sdesKey1 = resip::Random::getCryptoRandomBase64(kSdesKeyBytes);
    sdesKey2 = resip::Random::getCryptoRandomBase64(kSdesKeyBytes);
  }
  rtcpMux = profile->rtcpMuxEnabled;
  avpf = profile->avpfEnabled;
  iceEnabled = profile->iceEnabled;
  audioCodecs = lettersOf(profile->audioCodecs);
  videoCodecs = lettersOf(profile->videoCodecs);
  preferredLocalIp = profile->preferredLocalIp;
  // TURN wins when both servers are set; the STUN server is then ignored.
  if (!profile->turnServer.empty()) {
    iceServer = "turn:" + profile->turnServer;
    useTurn = true;
  } else if (!profile->stunServer.empty()) {
    iceServer = "stun:" + profile->stunServer;
    useStun = true;
  } else {
    iceServer.clear();
  }
  turnPassword = profile->turnPassword;
  turnUser = profile->turnUser;
  InfoLog(<< "iceServer:" << iceServer << " iceEnabled:" << iceEnabled
          << " prefIP:" << preferredLocalIp << " sdesSrtp:" << sdesSrtp << " dtlsSrtp:" << dtlsSrtp
          << " audio:" << audioCodecs << " video:" << videoCodecs);
}

// SDES wins when both kinds of keying are on. With AVPF and DTLS alone the result is
// "UDP/TLS/RTP/SAVPF".
const char* CallMediaSettings::sdpTransportProfile() const {
  if (avpf) {
    if (!secureMedia) {
      return "RTP/AVPF";
    }
    return sdesSrtp ? "RTP/SAVPF" : "UDP/TLS/RTP/SAVPF";
  }
  if (!secureMedia) {
    return "RTP/AVP";
  }
  return sdesSrtp ? "RTP/SAVP" : "UDP/TLS/RTP/SAVP";
}

// With audio letters "AF", "pcmu" matches F whatever its case and stays, while "G729" matches
// neither and is removed. A list holding only unknown letters removes every codec.
bool CallMediaSettings::filterCodecs(const std::string& codecName, bool audio) const {
  const std::string& letters = audio ? audioCodecs : videoCodecs;
  if (letters.empty()) {
    return false;
  }
  for (const char letter : letters) {
    if (resip::isEqualNoCase(resip::Data(codecNameOfLetter(letter)), resip::Data(codecName))) {
      return false;
    }
  }
  return true;
}

}  // namespace recon
