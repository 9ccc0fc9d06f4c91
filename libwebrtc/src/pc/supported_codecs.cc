/*
 * Holds the tables of codecs, header extensions and transport profiles the engine takes, and the
 * rules that compare a description's entries with them. supportedCodecs is the base:
 * preferredCodecs reorders its entries and isSupportedCodec runs codecsMatch over them. For H264
 * that match reads the parameters through fmtpValue and reduces the profile id to a number with
 * h264ProfileOf. The codec and extension tables are function-local statics, built on first use and
 * returned by reference, so callers share them.
 */
#include "pc/supported_codecs.h"

#include <algorithm>
#include <cstdlib>

#include "base/text_util.h"
#include "video/video_codec.h"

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

// Repair and key-frame requests the video engine acts on; no receiver-side
// estimates (REMB, transport-cc): its rate follows the reported loss.
const std::vector<std::string> kVideoFeedback = {"ccm fir", "nack", "nack pli"};

std::string h264Fmtp(const char* profile_level_id) {
  return std::string("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=") +
         profile_level_id;
}

// The profile an H264 profile-level-id names for matching (RFC 6184 8.1):
// constrained baseline apart, else by profile_idc; -1 when unreadable.
int h264ProfileOf(const std::string& profile_level_id) {
  // Must come before the profile_idc step, which looks at the first byte alone and cannot tell
  // constrained baseline from plain baseline.
  if (isConstrainedBaseline(profile_level_id)) {
    return 0;
  }
  if (profile_level_id.size() != 6 ||
      profile_level_id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return -1;
  }
  // The first two hex digits are profile_idc: "4d001f" gives 77 and "640c1f" gives 100. The level
  // in the last two digits plays no part in matching.
  return static_cast<int>(std::strtoul(profile_level_id.substr(0, 2).c_str(), nullptr, 16));
}

}  // namespace

const std::vector<sdp::Codec>& supportedCodecs(const std::string& kind) {
  static const std::vector<sdp::Codec> audio = {
      codec(111, "opus", 48000, 2, "minptime=10;useinbandfec=1", {"transport-cc"}),
      codec(0, "PCMU", 8000, 1, "", {}),
      codec(8, "PCMA", 8000, 1, "", {}),
      codec(110, "telephone-event", 48000, 1, "", {}),
      codec(126, "telephone-event", 8000, 1, "", {}),
  };
  // H264 is sent as constrained baseline, which decoders of every profile
  // take, and received in each profile offered here.
  static const std::vector<sdp::Codec> video = [] {
    std::vector<sdp::Codec> codecs = {codec(96, "VP8", 90000, 1, "", kVideoFeedback)};
    // Each profile gets its own payload type: the three ids yield 102, 104 and 106. Further
    // profiles must not run into 110, 111 or 126, which the audio table uses, as bundled m-lines
    // share one number space.
    int payload_type = 102;
    for (const std::string& profile : h264ProfileLevelIds()) {
      codecs.push_back(
          codec(payload_type, "H264", 90000, 1, h264Fmtp(profile.c_str()).c_str(), kVideoFeedback));
      payload_type += 2;
    }
    return codecs;
  }();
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
    // One name can bring in several entries, in table order: "H264" adds all three profiles.
    // Unknown names add nothing, so the result may be empty. List each name once, as every mention
    // adds its entries again.
    for (const sdp::Codec& entry : all) {
      if (entry.isNamed(name.c_str())) {
        ordered.push_back(entry);
      }
    }
  }
  return ordered;
}

const std::vector<std::string>& h264ProfileLevelIds() {
  static const std::vector<std::string> ids = {"42e01f", "4d001f", "640c1f"};
  return ids;
}

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Blank text has to leave here, since substr throws when it starts at npos.
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string fmtpValue(const std::string& fmtp, const std::string& key) {
  size_t start = 0;
  while (start < fmtp.size()) {
    size_t end = fmtp.find(';', start);
    if (end == std::string::npos) {
      end = fmtp.size();
    }
    const std::string item = trimmed(fmtp.substr(start, end - start));
    const size_t equals = item.find('=');
    // Keys match without regard to case, and the first match wins. In "a=1; packetization-mode=1"
    // the second item is trimmed before the split, so the blank after the semicolon does no harm.
    if (equals != std::string::npos && equalsIgnoringCase(trimmed(item.substr(0, equals)), key)) {
      return trimmed(item.substr(equals + 1));
    }
    start = end + 1;
  }
  // A missing key and a key with an empty value look the same to the caller.
  return {};
}

bool codecsMatch(const sdp::Codec& ours, const sdp::Codec& offered) {
  // The arguments are not interchangeable: the channel count and packetization mode are tested on
  // `offered` alone.
  if (!ours.isNamed(offered.name.c_str()) || ours.clock_rate != offered.clock_rate) {
    return false;
  }
  if (offered.isNamed("opus")) {
    return offered.channels == 2;
  }
  if (!offered.isNamed("H264")) {
    return true;
  }
  // RFC 6184 8.2.2: the same profile, and packetization mode 1 (the only
  // one this engine sends); an absent mode is 0.
  return fmtpValue(offered.fmtp, "packetization-mode") == "1" &&
         h264ProfileOf(fmtpValue(ours.fmtp, "profile-level-id")) ==
             h264ProfileOf(fmtpValue(offered.fmtp, "profile-level-id"));
}

bool isSupportedCodec(const std::string& kind, const sdp::Codec& offered) {
  // An unknown kind has an empty table, so nothing is supported for it.
  const auto& all = supportedCodecs(kind);
  return std::any_of(all.begin(), all.end(),
                     [&](const sdp::Codec& entry) { return codecsMatch(entry, offered); });
}

const std::vector<sdp::Extmap>& supportedExtmaps(const std::string& kind) {
  // The mid extension has the same id, 4, in both lists because bundled m-lines must agree on what
  // an id means.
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
