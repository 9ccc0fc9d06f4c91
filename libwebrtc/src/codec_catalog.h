#ifndef LIBWEBRTC_SRC_CODEC_CATALOG_H_
#define LIBWEBRTC_SRC_CODEC_CATALOG_H_

#include <string>
#include <vector>

#include "rtc_types.h"

namespace libwebrtc {

// The codecs the engines offer, and the host's one-letter codec ids.
class CodecCatalog {
 public:
  // The SDP names of the codec ids in `codec_ids` that the engine of `kind`
  // supports, in the order given, each once. Unknown letters are skipped.
  static std::vector<std::string> namesFor(const std::string& codec_ids, RTCMediaType kind);
  // The H264 profile-level-ids the video engine receives, comma-separated,
  // constrained baseline ("42e0..", the one it sends) first.
  static std::string h264ProfileLevelIds();
  static const char* h264PacketizationMode();
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_CODEC_CATALOG_H_
