#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_CODEC_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_CODEC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtc_scoped_refptr.h"
#include "video/video_frame_impl.h"

namespace libwebrtc {

// The codecs the video engine codes.
enum class VideoCodecType { kVp8, kH264 };

// One coded picture: VP8 as the encoder wrote it, H264 as Annex B NAL
// units (each after a 00 00 00 01 start code).
struct EncodedFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

// Codes pictures. Owned and used by one thread (the channel's).
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Codes `frame` at its size (a new size restarts the encoder with a key
  // frame). False on failure; true with empty output for a skipped frame.
  virtual bool encode(const VideoFrameImpl& frame, bool key, EncodedFrame& out) = 0;
  // The target the rate control aims at, in bits per second.
  virtual void setBitrate(int bitrate_bps) = 0;
  // The frame rate of the pictures it is given: the rate control shares
  // the target among that many a second.
  virtual void setFramerate(int framerate) = 0;
};

// Decodes pictures. Owned and used by one thread (the channel's).
class VideoDecoder {
 public:
  enum class Result { kFrame, kNoFrame, kError };
  virtual ~VideoDecoder() = default;
  // Decodes one whole coded picture; kFrame sets `out`.
  virtual Result decode(const uint8_t* data, size_t size, scoped_refptr<VideoFrameImpl>& out) = 0;
};

// Null when the library cannot be set up.
std::unique_ptr<VideoEncoder> createVp8Encoder(int framerate, int bitrate_bps);
std::unique_ptr<VideoDecoder> createVp8Decoder();
// Constrained baseline (libopenh264).
std::unique_ptr<VideoEncoder> createH264Encoder(int framerate, int bitrate_bps);
// libopenh264 for constrained baseline streams, libavcodec for the other
// profiles, after the profile-level-id ("42e01f", ...).
std::unique_ptr<VideoDecoder> createH264Decoder(const std::string& profile_level_id);
// libavcodec's decoder, for every H264 profile.
std::unique_ptr<VideoDecoder> createAvcodecH264Decoder();

// True for a profile-level-id of the constrained baseline profile
// (RFC 6184 8.1: profile_idc 66 with constraint_set1, or 77 or 88 with
// the constraint flags that make them constrained baseline).
bool isConstrainedBaseline(const std::string& profile_level_id);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_CODEC_H_
