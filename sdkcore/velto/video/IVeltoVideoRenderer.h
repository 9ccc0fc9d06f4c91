#ifndef VELTO_VIDEO_IVELTOVIDEORENDERER_H
#define VELTO_VIDEO_IVELTOVIDEORENDERER_H

#include "velto/video/IVideoFrame.h"

namespace Velto {

// The host's video sink for one call or for the local preview, handed over
// with Call_SetVideoRenderer. The host owns it and keeps it alive until it has
// been replaced or removed.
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
