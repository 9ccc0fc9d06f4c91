#ifndef VELTO_VIDEO_LINRENDERERADAPTER_H
#define VELTO_VIDEO_LINRENDERERADAPTER_H

#include <cstdint>
#include <memory>

#include "velto/video/FrameSizeTracker.h"
#include "velto/video/RendererAdapter.h"

namespace Velto {

// A platform renderer that takes no host renderer and shows nothing: frames
// are released as they arrive. Kept for builds that draw into a window of
// their own.
class LinRendererAdapter : public RendererAdapter {
 public:
  explicit LinRendererAdapter(uint32_t callId);

  // RendererAdapter
  void OnFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame) override;
  void setAppRenderer(IVeltoVideoRenderer* renderer) override;
  IVeltoVideoRenderer* appRenderer() const override;

 private:
  std::unique_ptr<FrameSizeTracker> tracker;
};

}  // namespace Velto

#endif
