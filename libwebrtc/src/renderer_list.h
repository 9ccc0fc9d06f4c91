#ifndef LIBWEBRTC_SRC_RENDERER_LIST_H_
#define LIBWEBRTC_SRC_RENDERER_LIST_H_

#include <algorithm>
#include <mutex>
#include <vector>

#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc {

using VideoRenderer = RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>;

// The caller-owned renderers of a video track or source, each listed once.
class RendererList {
 public:
  void add(VideoRenderer* renderer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (renderer != nullptr && !contains(renderer)) {
      renderers_.push_back(renderer);
    }
  }

  void remove(VideoRenderer* renderer) {
    std::lock_guard<std::mutex> lock(mutex_);
    renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), renderer), renderers_.end());
  }

 private:
  bool contains(VideoRenderer* renderer) const {
    return std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end();
  }

  std::mutex mutex_;
  std::vector<VideoRenderer*> renderers_;  // guarded by mutex_
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RENDERER_LIST_H_
