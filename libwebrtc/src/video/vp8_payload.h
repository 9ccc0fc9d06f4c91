#ifndef LIBWEBRTC_SRC_VIDEO_VP8_PAYLOAD_H_
#define LIBWEBRTC_SRC_VIDEO_VP8_PAYLOAD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/video_payload.h"

namespace libwebrtc {

// The RFC 7741 payload descriptor fields the receiver needs.
struct Vp8Descriptor {
  bool start_of_partition = false;
  int partition_id = 0;
  size_t header_size = 0;  // the coded bytes follow
};

std::vector<std::vector<uint8_t>> packetizeVp8(const uint8_t* data, size_t size,
                                               uint16_t picture_id, size_t max_payload);
// False for a truncated descriptor or one with no payload after it.
bool parseVp8Descriptor(const uint8_t* data, size_t size, Vp8Descriptor& descriptor);
bool inspectVp8(const uint8_t* data, size_t size, VideoPayloadInfo& info);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VP8_PAYLOAD_H_
