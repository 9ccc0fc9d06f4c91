#include "codec_catalog.h"

#include <algorithm>

#include "pc/supported_codecs.h"

namespace libwebrtc {

namespace {

struct CodecId {
  char letter;
  const char* name;
  RTCMediaType kind;
};

// B and C both name ISAC (its wideband and super-wideband rates).
constexpr CodecId kCodecIds[] = {
    {'A', "opus", RTCMediaType::kAudio}, {'B', "ISAC", RTCMediaType::kAudio},
    {'C', "ISAC", RTCMediaType::kAudio}, {'D', "G722", RTCMediaType::kAudio},
    {'E', "ILBC", RTCMediaType::kAudio}, {'F', "PCMU", RTCMediaType::kAudio},
    {'G', "PCMA", RTCMediaType::kAudio}, {'H', "telephone-event", RTCMediaType::kAudio},
    {'I', "CN", RTCMediaType::kAudio},   {'J', "G729", RTCMediaType::kAudio},
    {'P', "H264", RTCMediaType::kVideo}, {'Q', "VP8", RTCMediaType::kVideo},
    {'R', "VP9", RTCMediaType::kVideo},  {'S', "AV1", RTCMediaType::kVideo},
};

// What the engines offer: the audio engine codes Opus and G.711 and sends
// DTMF; the video engine codes VP8 and H264.
constexpr const char* kSupported[] = {"opus", "PCMU", "PCMA", "telephone-event", "H264", "VP8"};

bool isSupported(const std::string& name) {
  return std::find(std::begin(kSupported), std::end(kSupported), name) != std::end(kSupported);
}

}  // namespace

std::vector<std::string> CodecCatalog::namesFor(const std::string& codec_ids, RTCMediaType kind) {
  std::vector<std::string> names;
  for (char letter : codec_ids) {
    for (const CodecId& id : kCodecIds) {
      if (id.letter == letter && id.kind == kind && isSupported(id.name) &&
          std::find(names.begin(), names.end(), id.name) == names.end()) {
        names.emplace_back(id.name);
      }
    }
  }
  return names;
}

std::string CodecCatalog::h264ProfileLevelIds() {
  std::string joined;
  for (const std::string& id : libwebrtc::h264ProfileLevelIds()) {
    joined += (joined.empty() ? "" : ",") + id;
  }
  return joined;
}

const char* CodecCatalog::h264PacketizationMode() {
  return "1";
}

}  // namespace libwebrtc
