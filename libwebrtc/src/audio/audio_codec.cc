/*
 * Turns a codec name, matched in any letter case, into a new encoder or decoder that the caller
 * owns, or null for other names.
 */
#include "audio/audio_codec.h"

#include "audio/g711.h"
#include "audio/opus_codec.h"
#include "base/text_util.h"

namespace libwebrtc {

std::unique_ptr<AudioEncoder> createAudioEncoder(const std::string& name, int bitrate_bps) {
  if (equalsIgnoringCase(name, "opus")) {
    return OpusAudioEncoder::create(bitrate_bps);
  }
  if (equalsIgnoringCase(name, "PCMU") || equalsIgnoringCase(name, "PCMA")) {
    // True selects PCMU, false PCMA: "pcma" gives G711Encoder(false). The bitrate goes unused
    // here.
    return std::make_unique<G711Encoder>(equalsIgnoringCase(name, "PCMU"));
  }
  return nullptr;
}

std::unique_ptr<AudioDecoder> createAudioDecoder(const std::string& name) {
  if (equalsIgnoringCase(name, "opus")) {
    return OpusAudioDecoder::create();
  }
  if (equalsIgnoringCase(name, "PCMU") || equalsIgnoringCase(name, "PCMA")) {
    return std::make_unique<G711Decoder>(equalsIgnoringCase(name, "PCMU"));
  }
  return nullptr;
}

}  // namespace libwebrtc
