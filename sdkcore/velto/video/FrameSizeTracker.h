#ifndef VELTO_VIDEO_FRAMESIZETRACKER_H
#define VELTO_VIDEO_FRAMESIZETRACKER_H

#include <cstdint>

namespace Velto {

// Remembers the last frame size of one call and logs each change.
class FrameSizeTracker {
 public:
  explicit FrameSizeTracker(uint32_t callId) : callId(callId) {}

  void update(int frameWidth, int frameHeight);

  int width() const { return lastWidth; }
  int height() const { return lastHeight; }

 private:
  uint32_t callId;
  int lastWidth = 0;
  int lastHeight = 0;
};

}  // namespace Velto

#endif
