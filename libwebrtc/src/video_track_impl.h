#ifndef LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_

#include <atomic>

#include "rtc_scoped_refptr.h"
#include "rtc_video_source.h"
#include "rtc_video_track.h"
#include "video/renderer_list.h"

namespace libwebrtc {

// A local track (with its source, whose captured frames it passes on to
// its renderers) or a remote one (without; the channel that receives it
// hands it the decoded frames).
class VideoTrackImpl : public RTCVideoTrack {
 public:
  VideoTrackImpl(const string& id, scoped_refptr<RTCVideoSource> source);
  ~VideoTrackImpl() override;

  string kind() const override;
  string id() const override;
  bool enabled() const override;
  bool set_enabled(bool enabled) override;
  void AddRenderer(VideoRenderer* renderer) override;
  void RemoveRenderer(VideoRenderer* renderer) override;

  // Hands a frame to the renderers, on the calling (a library) thread.
  void deliverFrame(const scoped_refptr<RTCVideoFrame>& frame);
  // The frames a second of its source; 0 when unknown (a remote track, a
  // source not made by the engine).
  int framerate() const;

 private:
  const string id_;
  const scoped_refptr<RTCVideoSource> source_;
  std::atomic<bool> enabled_{true};
  RendererList renderers_;
  FrameForwarder from_source_;  // the source's frames, on its capturer's thread
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_TRACK_IMPL_H_
