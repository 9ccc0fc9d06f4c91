/*
 * Discards each frame by letting its by-value reference die on return, and ignores the host
 * renderer, so appRenderer() reports null even after setAppRenderer().
 */
#include "velto/video/LinRendererAdapter.h"

namespace Velto {

LinRendererAdapter::LinRendererAdapter(uint32_t callId)
    : tracker(std::make_unique<FrameSizeTracker>(callId)) {}

void LinRendererAdapter::OnFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame>) {}

void LinRendererAdapter::setAppRenderer(IVeltoVideoRenderer*) {}

IVeltoVideoRenderer* LinRendererAdapter::appRenderer() const {
  return nullptr;
}

}  // namespace Velto
