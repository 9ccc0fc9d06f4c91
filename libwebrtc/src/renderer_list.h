/*
 * Holds raw renderer pointers under a mutex and never deletes them. Both public methods keep the
 * lock for their whole run, and contains() relies on its caller's lock.
 */
#ifndef LIBWEBRTC_SRC_RENDERER_LIST_H_
#define LIBWEBRTC_SRC_RENDERER_LIST_H_

#include <algorithm>
#include <vector>

#include "base/mutex.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc {

using VideoRenderer = RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>;

// The caller-owned renderers of a video track or source, each listed once.
class RendererList {
 public:
  void add(VideoRenderer* renderer) {
    MutexLock lock(mutex_);
    // Check and insertion share one lock, so two threads adding the same renderer can't list it
    // twice. Null is ignored.
    if (renderer != nullptr && !contains(renderer)) {
      renderers_.push_back(renderer);
    }
  }

  void remove(VideoRenderer* renderer) {
    MutexLock lock(mutex_);
    // Removing a renderer that isn't listed changes nothing.
    renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), renderer), renderers_.end());
  }

 private:
  bool contains(VideoRenderer* renderer) const WEBRTC_REQUIRES(mutex_) {
    return std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end();
  }

  Mutex mutex_;
  std::vector<VideoRenderer*> renderers_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RENDERER_LIST_H_
