#include "codec_catalog.h"

#include <algorithm>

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
// DTMF; the video codecs are offered for the video engine.
constexpr const char* kSupported[] = {"opus", "PCMU", "PCMA", "telephone-event",
                                      "H264", "VP8",  "VP9",  "AV1"};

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

const char* CodecCatalog::h264ProfileLevelIds() {
  return "42e01f,42001f,4d001f,640c1f";
}

const char* CodecCatalog::h264PacketizationMode() {
  return "1";
}

}  // namespace libwebrtc
