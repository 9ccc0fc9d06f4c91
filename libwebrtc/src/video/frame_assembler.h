#ifndef LIBWEBRTC_SRC_VIDEO_FRAME_ASSEMBLER_H_
#define LIBWEBRTC_SRC_VIDEO_FRAME_ASSEMBLER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "video/video_payload.h"

namespace libwebrtc {

// Gathers the RTP packets of one video stream into whole frames and hands
// them on in order: the frame that continues the last one handed on, or a
// whole key frame further on (what lies before it is dropped then). Owned
// by one thread.
class FrameAssembler {
 public:
  struct Packet {
    int64_t sequence = 0;  // unwrapped
    uint32_t timestamp = 0;
    bool marker = false;
    int payload_type = -1;
    VideoPayloadInfo info;
    bool malformed = false;  // its frame cannot be decoded
    std::vector<uint8_t> payload;
  };
  struct Frame {
    int payload_type = -1;
    uint32_t timestamp = 0;
    bool key = false;
    bool malformed = false;  // a packet was malformed, or the frame is too large
    int width = 0;           // announced by a VP8 key frame, else 0
    int height = 0;
    std::vector<std::vector<uint8_t>> payloads;
  };

  // More buffered packets than this are a stream gone wrong: all are dropped.
  static constexpr size_t kMaxPackets = 2048;
  // Coded frames beyond this size are dropped unread.
  static constexpr size_t kMaxFrameBytes = 2 * 1024 * 1024;

  // False when the packet was dropped (a duplicate, too old, or the
  // buffer overflowed and was emptied).
  bool insert(Packet packet);
  // The next frame ready for the decoder, if any.
  std::optional<Frame> pop();
  bool empty() const { return packets_.empty(); }

 private:
  // The whole frame whose first packet is at `first`, its payloads not yet
  // taken, else nothing.
  std::optional<Frame> frameAt(int64_t first) const;
  // Moves the payloads of the frame at `first` into it (none when it is
  // malformed) and drops its packets.
  void take(Frame& frame, int64_t first);

  std::map<int64_t, Packet> packets_;
  std::optional<int64_t> next_;  // the first packet after the last frame handed on
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_FRAME_ASSEMBLER_H_
