#ifndef VELTO_VIDEO_IVIDEOFRAME_H
#define VELTO_VIDEO_IVIDEOFRAME_H

#include <cstdint>

#include "rtc_video_frame.h"

namespace Velto {

// One decoded picture as the host's renderer sees it. The view is valid only
// during the IVeltoVideoRenderer::OnFrame call that hands it over: the host
// copies or converts the picture inside that call and keeps no pointer.
class IVideoFrame {
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual libwebrtc::RTCVideoFrame::VideoRotation rotation() const = 0;
  // Writes the picture scaled to destWidth x destHeight as 4-byte pixels in
  // the byte order of `type`, rows destStride bytes apart. Returns the bytes
  // written, or -1 for a null buffer, a size below 1 or a stride too short.
  virtual int convertToARGB(libwebrtc::RTCVideoFrame::Type type, uint8_t* buffer, int destWidth,
                            int destHeight, int destStride) = 0;

 protected:
  // The module owns every view; the host never deletes one.
  ~IVideoFrame() = default;
};

}  // namespace Velto

#endif
