/*
 * Forwards each query to the wrapped frame and keeps no values of its own. The reference is used
 * without a test, so the object must be built from a non-null frame.
 */
#include "velto/video/StackVideoFrame.h"

#include <utility>

namespace Velto {

StackVideoFrame::StackVideoFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame)
    : frame(std::move(frame)) {}

int StackVideoFrame::width() const {
  return frame->width();
}

int StackVideoFrame::height() const {
  return frame->height();
}

libwebrtc::RTCVideoFrame::VideoRotation StackVideoFrame::rotation() const {
  return frame->rotation();
}

int StackVideoFrame::convertToARGB(libwebrtc::RTCVideoFrame::Type type, uint8_t* buffer,
                                   int destWidth, int destHeight, int destStride) {
  // The library takes the stride before the size.
  return frame->ConvertToARGB(type, buffer, destStride, destWidth, destHeight);
}

}  // namespace Velto
