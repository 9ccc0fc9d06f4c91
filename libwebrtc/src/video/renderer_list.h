#ifndef LIBWEBRTC_SRC_VIDEO_RENDERER_LIST_H_
#define LIBWEBRTC_SRC_VIDEO_RENDERER_LIST_H_

#include <condition_variable>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc {

using VideoRenderer = RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>;

// The renderers of a video track or source (the host's, and the library's
// own that pass frames on), each listed once. Frames are handed out without
// the lock held; remove() waits for a hand-out in progress on another
// thread, so a removed renderer is never called again.
class RendererList {
 public:
  void add(VideoRenderer* renderer);
  void remove(VideoRenderer* renderer);
  // Calls OnFrame of every renderer, on the calling thread.
  void deliver(const scoped_refptr<RTCVideoFrame>& frame);
  bool empty();

 private:
  Mutex mutex_;
  std::condition_variable delivered_;
  std::vector<VideoRenderer*> renderers_ WEBRTC_GUARDED_BY(mutex_);
  // The thread handing out a frame; a renderer may remove itself from there.
  std::thread::id delivering_ WEBRTC_GUARDED_BY(mutex_);
};

// A renderer that passes each frame to a function. An object that listens
// to a list for only part of its life holds one as a member rather than
// being the renderer itself: when its destructor removes the member, which
// waits for a frame being handed to it, the member is still whole.
class FrameForwarder : public VideoRenderer {
 public:
  using Forward = std::function<void(const scoped_refptr<RTCVideoFrame>& frame)>;
  explicit FrameForwarder(Forward forward) : forward_(std::move(forward)) {}
  void OnFrame(scoped_refptr<RTCVideoFrame> frame) override { forward_(frame); }

 private:
  const Forward forward_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_RENDERER_LIST_H_
