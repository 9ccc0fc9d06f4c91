#ifndef LIBWEBRTC_SRC_VIDEO_TEST_PATTERN_H_
#define LIBWEBRTC_SRC_VIDEO_TEST_PATTERN_H_

#include <cstdint>

#include "rtc_scoped_refptr.h"
#include "video/video_frame_impl.h"

namespace libwebrtc {

// The moving picture of the test camera, laid out so that a test can read
// it back after coding:
// - four quadrants, red top left, green top right, blue bottom left and
//   white bottom right (video-range BT.601);
// - over them, the top eighth of the rows is the frame counter: 16 cells
//   side by side, each 1/16 of the width, the most significant bit at the
//   left, white for a one and black for a zero;
// - the sixteenth of the rows below it is noise that changes every frame,
//   so the picture moves and costs the encoder bits.
class TestPattern {
 public:
  static constexpr int kCounterBits = 16;

  // The picture of frame number `counter` (only its low 16 bits show).
  static scoped_refptr<VideoFrameImpl> draw(int width, int height, uint32_t counter);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_TEST_PATTERN_H_
