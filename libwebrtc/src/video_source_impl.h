#ifndef LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_

#include <mutex>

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
  const scoped_refptr<RTCVideoCapturer> capturer_;
  const string label_;
  mutable std::mutex mutex_;  // serialises capturer start and stop
  RendererList renderers_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_SOURCE_IMPL_H_
