/*
 * Passes each frame to the host's renderer through an atomic pointer, and drops it when the frame
 * or the renderer is null.
 */
#include "velto/video/AppRendererAdapter.h"

#include <utility>

#include "velto/video/StackVideoFrame.h"

namespace Velto {

void AppRendererAdapter::OnFrame(libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame) {
  // Loaded once, so the null test and the call use the same pointer.
  IVeltoVideoRenderer* target = hostRenderer.load(std::memory_order_acquire);
  if (!frame || target == nullptr) {
    return;
  }
  StackVideoFrame view(std::move(frame));
  target->OnFrame(&view);
}

void AppRendererAdapter::setAppRenderer(IVeltoVideoRenderer* renderer) {
  hostRenderer.store(renderer, std::memory_order_release);
}

IVeltoVideoRenderer* AppRendererAdapter::appRenderer() const {
  return hostRenderer.load(std::memory_order_acquire);
}

}  // namespace Velto
