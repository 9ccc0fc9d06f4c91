/*
 * Sends each video payload operation to the VP8 or H264 code, and joins VP8 frames itself by
 * cutting the descriptor off each payload.
 */
#include "video/video_payload.h"

#include "video/h264_payload.h"
#include "video/vp8_payload.h"

namespace libwebrtc {

std::vector<std::vector<uint8_t>> packetizeVideo(VideoCodecType codec, const EncodedFrame& frame,
                                                 uint16_t picture_id, size_t max_payload) {
  if (codec == VideoCodecType::kVp8) {
    return packetizeVp8(frame.data.data(), frame.data.size(), picture_id, max_payload);
  }
  // The picture ID goes only into VP8 descriptors; H264 payloads carry none.
  return packetizeH264(frame.data.data(), frame.data.size(), max_payload);
}

bool inspectVideoPayload(VideoCodecType codec, const uint8_t* data, size_t size,
                         VideoPayloadInfo& info) {
  // Reset first, because inspectVp8() returns early for continuation packets and delta frames
  // without writing the size, and old values would remain.
  info = VideoPayloadInfo();
  if (codec == VideoCodecType::kVp8) {
    return inspectVp8(data, size, info);
  }
  return inspectH264(data, size, info);
}

bool assembleVideoFrame(VideoCodecType codec,
                        const std::vector<const std::vector<uint8_t>*>& payloads,
                        std::vector<uint8_t>& frame) {
  if (codec == VideoCodecType::kH264) {
    return assembleH264(payloads, frame);
  }
  frame.clear();
  for (const std::vector<uint8_t>* payload : payloads) {
    Vp8Descriptor descriptor;
    VideoPayloadInfo info;
    // inspectVp8() adds the check of a key frame's start code; its info is dropped. On failure
    // `frame` may already hold earlier payloads.
    if (!inspectVp8(payload->data(), payload->size(), info) ||
        !parseVp8Descriptor(payload->data(), payload->size(), descriptor)) {
      return false;
    }
    frame.insert(frame.end(),
                 payload->begin() + static_cast<std::ptrdiff_t>(descriptor.header_size),
                 payload->end());
  }
  return !frame.empty();
}

}  // namespace libwebrtc
