// The video depacketisers over arbitrary bytes, as a peer may send them:
// each RTP packet is checked, its VP8 or H264 payload read, the packets
// gathered into frames and each whole frame joined into a coded picture,
// or refused. The first byte picks the codec (odd: H264); the rest is a
// series of packets, each a length byte and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/rtp_packet.h"
#include "video/frame_assembler.h"
#include "video/video_payload.h"

namespace {

void drain(libwebrtc::VideoCodecType codec, libwebrtc::FrameAssembler& assembler) {
  while (auto frame = assembler.pop()) {
    std::vector<const std::vector<uint8_t>*> payloads;
    for (const auto& payload : frame->payloads) {
      payloads.push_back(&payload);
    }
    std::vector<uint8_t> coded;
    libwebrtc::assembleVideoFrame(codec, payloads, coded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const auto codec =
      data[0] % 2 == 1 ? libwebrtc::VideoCodecType::kH264 : libwebrtc::VideoCodecType::kVp8;
  libwebrtc::FrameAssembler assembler;
  size_t offset = 1;
  while (offset < size) {
    const size_t announced = data[offset++];
    const size_t length = std::min(announced, size - offset);
    const uint8_t* bytes = data + offset;
    offset += length;
    libwebrtc::RtpHeader header;
    if (!libwebrtc::parseRtpHeader(bytes, length, header)) {
      continue;
    }
    libwebrtc::FrameAssembler::Packet packet;
    packet.sequence = header.sequence_number;
    packet.timestamp = header.timestamp;
    packet.marker = header.marker;
    packet.payload_type = header.payload_type;
    const uint8_t* payload = bytes + header.payload_offset;
    packet.malformed =
        !libwebrtc::inspectVideoPayload(codec, payload, header.payload_size, packet.info);
    packet.payload.assign(payload, payload + header.payload_size);
    assembler.insert(std::move(packet));
    drain(codec, assembler);
  }
  return 0;
}
