#include "pc/supported_codecs.h"

#include <algorithm>

#include "base/text_util.h"

namespace libwebrtc {

namespace {

sdp::Codec codec(int payload_type, const char* name, int clock_rate, int channels, const char* fmtp,
                 std::vector<std::string> feedback) {
  sdp::Codec entry;
  entry.payload_type = payload_type;
  entry.name = name;
  entry.clock_rate = clock_rate;
  entry.channels = channels;
  entry.fmtp = fmtp;
  entry.feedback = std::move(feedback);
  return entry;
}

const std::vector<std::string> kVideoFeedback = {"goog-remb", "transport-cc", "ccm fir", "nack",
                                                 "nack pli"};

}  // namespace

const std::vector<sdp::Codec>& supportedCodecs(const std::string& kind) {
  static const std::vector<sdp::Codec> audio = {
      codec(111, "opus", 48000, 2, "minptime=10;useinbandfec=1", {"transport-cc"}),
      codec(0, "PCMU", 8000, 1, "", {}),
      codec(8, "PCMA", 8000, 1, "", {}),
      codec(110, "telephone-event", 48000, 1, "", {}),
      codec(126, "telephone-event", 8000, 1, "", {}),
  };
  static const std::vector<sdp::Codec> video = {
      codec(96, "VP8", 90000, 1, "", kVideoFeedback),
      codec(98, "VP9", 90000, 1, "profile-id=0", kVideoFeedback),
      codec(102, "H264", 90000, 1,
            "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
            kVideoFeedback),
      codec(45, "AV1", 90000, 1, "", kVideoFeedback),
  };
  static const std::vector<sdp::Codec> none;
  if (kind == "audio") {
    return audio;
  }
  return kind == "video" ? video : none;
}

std::vector<sdp::Codec> preferredCodecs(const std::string& kind,
                                        const std::vector<std::string>& preferences) {
  const auto& all = supportedCodecs(kind);
  if (preferences.empty()) {
    return all;
  }
  std::vector<sdp::Codec> ordered;
  for (const std::string& name : preferences) {
    for (const sdp::Codec& entry : all) {
      if (entry.isNamed(name.c_str())) {
        ordered.push_back(entry);
      }
    }
  }
  return ordered;
}

bool isSupportedCodec(const std::string& kind, const sdp::Codec& offered) {
  const auto& all = supportedCodecs(kind);
  return std::any_of(all.begin(), all.end(), [&](const sdp::Codec& entry) {
    return entry.isNamed(offered.name.c_str()) && entry.clock_rate == offered.clock_rate &&
           (!offered.isNamed("opus") || offered.channels == 2);
  });
}

const std::vector<sdp::Extmap>& supportedExtmaps(const std::string& kind) {
  static const std::vector<sdp::Extmap> audio = {
      {1, "urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
      {4, "urn:ietf:params:rtp-hdrext:sdes:mid"},
  };
  static const std::vector<sdp::Extmap> video = {
      {4, "urn:ietf:params:rtp-hdrext:sdes:mid"},
  };
  return kind == "audio" ? audio : video;
}

bool isSupportedProfile(const std::string& protocol) {
  static const char* const kProfiles[] = {"RTP/AVP",   "RTP/AVPF",         "RTP/SAVP",
                                          "RTP/SAVPF", "UDP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVPF"};
  return std::any_of(std::begin(kProfiles), std::end(kProfiles),
                     [&](const char* profile) { return equalsIgnoringCase(protocol, profile); });
}

}  // namespace libwebrtc
