/*
 * Logs and stores a size only when width or height differs from the last; the start is 0x0.
 */
#include "velto/video/FrameSizeTracker.h"

#include "velto/LogLine.h"

namespace Velto {

void FrameSizeTracker::update(int frameWidth, int frameHeight) {
  if (frameWidth == lastWidth && frameHeight == lastHeight) {
    return;
  }
  VELTO_LOG_INFO(<< "Video frame size changed callId:" << callId << " WxH:" << frameWidth << "x"
                 << frameHeight);
  lastWidth = frameWidth;
  lastHeight = frameHeight;
}

}  // namespace Velto
