#ifndef LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_

#include "base/mutex.h"
#include "renderer_list.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"
#include "rtc_video_capturer.h"
#include "rtc_video_source.h"

namespace libwebrtc {

class VideoSourceImpl : public RTCVideoSource {
 public:
  VideoSourceImpl(scoped_refptr<RTCVideoCapturer> capturer, const string& label);

  void SetState(int running) override;
  int State() const override;
  void AddRenderer(VideoRenderer* renderer) override;
  void RemoveRenderer(VideoRenderer* renderer) override;

 private:
  mutable Mutex mutex_;
  // Started and stopped under the lock, so that two callers cannot both start it.
  const scoped_refptr<RTCVideoCapturer> capturer_ WEBRTC_GUARDED_BY(mutex_);
  const string label_;
  RendererList renderers_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
