#ifndef VELTO_VIDEO_RENDERER_H
#define VELTO_VIDEO_RENDERER_H

/* C++ only: the host's video renderer handed over with Call_SetVideoRenderer,
   and the frame view it receives. Needs the media wrapper's headers. */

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

// The host's video sink for one call or for the local preview. The host owns
// it and keeps it alive until it has been replaced or removed.
class IVeltoVideoRenderer {
 public:
  // Called on a media library thread for every decoded frame, never under the
  // module mutex. `frame` is valid only during the call; its size may change
  // from one frame to the next without further notice.
  virtual void OnFrame(IVideoFrame* frame) = 0;

 protected:
  ~IVeltoVideoRenderer() = default;
};

}  // namespace Velto

#endif
