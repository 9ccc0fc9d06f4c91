#ifndef LIBWEBRTC_SRC_PC_SUPPORTED_CODECS_H_
#define LIBWEBRTC_SRC_PC_SUPPORTED_CODECS_H_

#include <string>
#include <vector>

#include "sdp/session_description.h"

namespace libwebrtc {

// The codecs offered for each media kind, in the engine's own order, with
// WebRTC's payload types, format parameters and feedback.
const std::vector<sdp::Codec>& supportedCodecs(const std::string& kind);

// The codecs of `kind` ordered and filtered by `preferences` (SDP names,
// compared ignoring case; telephone-event names both its rates); the
// engine's order for no preferences.
std::vector<sdp::Codec> preferredCodecs(const std::string& kind,
                                        const std::vector<std::string>& preferences);

// True for a codec of `kind` this engine can take in an answer: by name,
// clock rate and (for Opus) two channels, as RFC 7587 requires.
bool isSupportedCodec(const std::string& kind, const sdp::Codec& codec);
// True when `offered` is our codec `ours`: name and clock rate, two Opus
// channels, and for H264 the profile and packetization mode 1.
bool codecsMatch(const sdp::Codec& ours, const sdp::Codec& offered);

// The H264 profile-level-ids the video engine receives, constrained
// baseline (which it also sends) first.
const std::vector<std::string>& h264ProfileLevelIds();
// The value of `key` in an a=fmtp parameter list, empty when absent.
std::string fmtpValue(const std::string& fmtp, const std::string& key);

// DTMF events (RFC 4733) rather than a voice codec.
inline bool isTelephoneEvent(const sdp::Codec& codec) {
  return codec.isNamed("telephone-event");
}

// The header extensions offered for each media kind.
const std::vector<sdp::Extmap>& supportedExtmaps(const std::string& kind);

// The transport profiles an m-line may use.
bool isSupportedProfile(const std::string& protocol);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PC_SUPPORTED_CODECS_H_
