#ifndef LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_

#include "base/mutex.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"
#include "rtc_video_capturer.h"
#include "rtc_video_source.h"
#include "video/renderer_list.h"

namespace libwebrtc {

// The frames of one capturer of the video engine: its renderers (the
// host's previews, the tracks made from it) get every captured frame on
// the capturer's thread.
class VideoSourceImpl : public RTCVideoSource {
 public:
  VideoSourceImpl(scoped_refptr<RTCVideoCapturer> capturer, const string& label);

  void SetState(int running) override;
  int State() const override;
  void AddRenderer(VideoRenderer* renderer) override;
  void RemoveRenderer(VideoRenderer* renderer) override;

  // The frames a second its capturer captures; 0 for a capturer not made
  // by the engine.
  int framerate() const { return framerate_; }

 private:
  mutable Mutex mutex_;
  // Started and stopped under the lock, so that two callers cannot both start it.
  const scoped_refptr<RTCVideoCapturer> capturer_ WEBRTC_GUARDED_BY(mutex_);
  const string label_;
  // The capturer's renderers; null for a capturer not made by the engine.
  RendererList* const renderers_;
  const int framerate_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
