#ifndef LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_

#include <atomic>

#include "renderer_list.h"
#include "rtc_scoped_refptr.h"
#include "rtc_video_source.h"
#include "rtc_video_track.h"

namespace libwebrtc {

// A local track (with its source) or a remote one (without).
class VideoTrackImpl : public RTCVideoTrack {
 public:
  VideoTrackImpl(const string& id, scoped_refptr<RTCVideoSource> source);

  string kind() const override;
  string id() const override;
  bool enabled() const override;
  bool set_enabled(bool enabled) override;
  void AddRenderer(VideoRenderer* renderer) override;
  void RemoveRenderer(VideoRenderer* renderer) override;

 private:
  const string id_;
  const scoped_refptr<RTCVideoSource> source_;
  std::atomic<bool> enabled_{true};
  RendererList renderers_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_
