#ifndef LIBWEBRTC_RTC_VIDEO_RENDERER_H_
#define LIBWEBRTC_RTC_VIDEO_RENDERER_H_

namespace libwebrtc {

// Receives the frames of a video track or source, implemented by the caller.
// OnFrame runs on a library thread, one frame at a time per renderer; the
// renderer is not owned by the library and must stay alive until it has been
// removed (removal waits for a running OnFrame to return).
template <typename VideoFrameT>
class RTCVideoRenderer {
 public:
  virtual ~RTCVideoRenderer() = default;
  virtual void OnFrame(VideoFrameT frame) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_RENDERER_H_
