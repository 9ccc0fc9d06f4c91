#include "video/renderer_list.h"

#include <algorithm>

namespace libwebrtc {

void RendererList::add(VideoRenderer* renderer) {
  MutexLock lock(mutex_);
  if (renderer != nullptr &&
      std::find(renderers_.begin(), renderers_.end(), renderer) == renderers_.end()) {
    renderers_.push_back(renderer);
  }
}

void RendererList::remove(VideoRenderer* renderer) {
  MutexLock lock(mutex_);
  renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), renderer), renderers_.end());
  while (delivering_ != std::thread::id() && delivering_ != std::this_thread::get_id()) {
    lock.wait(delivered_);
  }
}

void RendererList::deliver(const scoped_refptr<RTCVideoFrame>& frame) {
  std::vector<VideoRenderer*> renderers;
  {
    MutexLock lock(mutex_);
    // One hand-out at a time, so a renderer sees its frames in order.
    while (delivering_ != std::thread::id()) {
      lock.wait(delivered_);
    }
    delivering_ = std::this_thread::get_id();
    renderers = renderers_;
  }
  for (VideoRenderer* renderer : renderers) {
    {
      // A renderer removed by an earlier one of this round is skipped.
      MutexLock lock(mutex_);
      if (std::find(renderers_.begin(), renderers_.end(), renderer) == renderers_.end()) {
        continue;
      }
    }
    renderer->OnFrame(frame);
  }
  MutexLock lock(mutex_);
  delivering_ = std::thread::id();
  delivered_.notify_all();
}

bool RendererList::empty() {
  MutexLock lock(mutex_);
  return renderers_.empty();
}

}  // namespace libwebrtc
