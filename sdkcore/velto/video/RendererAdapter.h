#ifndef VELTO_VIDEO_RENDERERADAPTER_H
#define VELTO_VIDEO_RENDERERADAPTER_H

#include "recon/IRtcRenderer.hxx"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "velto_video_renderer.h"

namespace Velto {

// Bridges the media library's renderer of decoded frames, as call control
// attaches it to a call's received video or to the camera preview, to the
// host's IVeltoVideoRenderer.
//
// Threads: OnFrame runs on the media library thread that delivers the video;
// setAppRenderer and appRenderer run on host threads under the module mutex.
class RendererAdapter : public recon::IRtcRenderer {
 public:
  ~RendererAdapter() override = default;

  void OnFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame) override = 0;
  // `renderer` is not owned; null removes the current one.
  virtual void setAppRenderer(IVeltoVideoRenderer* renderer) = 0;
  virtual IVeltoVideoRenderer* appRenderer() const = 0;
};

}  // namespace Velto

#endif
