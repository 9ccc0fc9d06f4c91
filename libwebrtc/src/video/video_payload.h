#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_PAYLOAD_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_PAYLOAD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/video_codec.h"

namespace libwebrtc {

// What the receiver learns from one video RTP payload before its frame is
// whole.
struct VideoPayloadInfo {
  bool begins_frame = false;  // the frame's first packet
  bool key = false;           // part of a key frame (VP8) or carries an IDR or SPS (H264)
  int width = 0;              // the size a VP8 key frame announces, else 0
  int height = 0;
};

// Splits a coded picture into RTP payloads of at most `max_payload` bytes:
// RFC 7741 (VP8: a payload descriptor with a 15-bit picture ID) or RFC
// 6184 packetization mode 1 (H264: small NAL units aggregated into STAP-A
// packets, large ones cut into FU-A fragments, others sent singly).
std::vector<std::vector<uint8_t>> packetizeVideo(VideoCodecType codec, const EncodedFrame& frame,
                                                 uint16_t picture_id, size_t max_payload);

// Reads one payload; false for one that is truncated or malformed.
bool inspectVideoPayload(VideoCodecType codec, const uint8_t* data, size_t size,
                         VideoPayloadInfo& info);

// Joins the payloads of one whole frame, in sequence order, into the coded
// picture (the VP8 payload descriptors dropped; H264 NAL units each after
// a start code). False for payloads that cannot be taken apart, e.g. an
// FU-A fragment without its start or a STAP-A whose sizes overrun it.
bool assembleVideoFrame(VideoCodecType codec,
                        const std::vector<const std::vector<uint8_t>*>& payloads,
                        std::vector<uint8_t>& frame);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_PAYLOAD_H_
