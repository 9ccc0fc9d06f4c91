#ifndef VELTO_VIDEO_APPRENDERERADAPTER_H
#define VELTO_VIDEO_APPRENDERERADAPTER_H

#include <atomic>

#include "velto/video/RendererAdapter.h"

namespace Velto {

// Hands every frame to the host's renderer as a stack-held IVideoFrame view.
// The registry keeps one per call id (0: the local preview).
class AppRendererAdapter : public RendererAdapter {
 public:
  AppRendererAdapter() = default;

  // RendererAdapter
  void OnFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame) override;
  void setAppRenderer(IVeltoVideoRenderer* renderer) override;
  IVeltoVideoRenderer* appRenderer() const override;

 private:
  // Written on a host thread, read by the media library's thread for every
  // frame. The host thread clears it only after the library has detached this
  // adapter, so a frame never reaches a renderer that was just removed.
  std::atomic<IVeltoVideoRenderer*> hostRenderer{nullptr};
};

}  // namespace Velto

#endif
