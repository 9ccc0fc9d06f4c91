/*
 * Declares how H.264 data is cut into payloads bounded by `max_payload`, how a buffer is inspected
 * into a VideoPayloadInfo, and how a list of payload pointers becomes one frame.
 */
#ifndef LIBWEBRTC_SRC_VIDEO_H264_PAYLOAD_H_
#define LIBWEBRTC_SRC_VIDEO_H264_PAYLOAD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/video_payload.h"

namespace libwebrtc {

std::vector<std::vector<uint8_t>> packetizeH264(const uint8_t* data, size_t size,
                                                size_t max_payload);
bool inspectH264(const uint8_t* data, size_t size, VideoPayloadInfo& info);
bool assembleH264(const std::vector<const std::vector<uint8_t>*>& payloads,
                  std::vector<uint8_t>& frame);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_H264_PAYLOAD_H_
