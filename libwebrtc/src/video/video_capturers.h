#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_CAPTURERS_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_CAPTURERS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/task_queue.h"
#include "base/thread_checker.h"
#include "rtc_video_capturer.h"
#include "video/renderer_list.h"
#include "video/v4l2_camera.h"
#include "video/video_frame_impl.h"

namespace libwebrtc {

// The video engine's capturers: each hands its frames, turned by its
// rotation (so that what is sent and shown is upright), to its renderers
// (the sources and tracks made from it, which pass them on), on a thread
// of its own.
class CapturerBase : public RTCVideoCapturer {
 public:
  RendererList& renderers() { return renderers_; }
  // The frames a second it captures.
  int framerate() const { return framerate_; }

 protected:
  CapturerBase(int framerate, int rotation) : framerate_(framerate), rotation_(rotation) {}
  void deliver(const scoped_refptr<VideoFrameImpl>& frame);

 private:
  const int framerate_;
  const int rotation_;
  RendererList renderers_;
};

// Frames the library makes at a steady rate: the test pattern, or a still
// image. Starting and stopping may come from any thread; the frames are
// made on the capturer's own.
class GeneratedCapturer : public CapturerBase {
 public:
  // Makes the picture of frame number `counter`.
  using Generator = std::function<scoped_refptr<VideoFrameImpl>(uint32_t counter)>;

  GeneratedCapturer(Generator generator, int framerate, int rotation);
  ~GeneratedCapturer() override;

  bool StartCapture() override;
  bool CaptureStarted() override;
  void StopCapture() override;
  void SetDeviceIndex(int32_t index) override;

 private:
  void produce(uint64_t run);

  const Generator generator_;
  const std::chrono::microseconds interval_;
  Mutex mutex_;
  bool started_ WEBRTC_GUARDED_BY(mutex_) = false;
  uint64_t run_ WEBRTC_GUARDED_BY(mutex_) = 0;  // a stop ends the run's schedule
  ThreadChecker thread_;
  uint32_t counter_ WEBRTC_GUARDED_BY(thread_) = 0;
  std::chrono::steady_clock::time_point next_ WEBRTC_GUARDED_BY(thread_);
  TaskQueue queue_;  // last: stopped before the rest goes
};

// A V4L2 camera, read on a thread of its own while started.
class CameraCapturer : public CapturerBase {
 public:
  CameraCapturer(std::string path, int width, int height, int framerate, int rotation);
  ~CameraCapturer() override;

  bool StartCapture() override;
  bool CaptureStarted() override;
  void StopCapture() override;
  void SetDeviceIndex(int32_t index) override;

 private:
  // Opens the camera and hands it to a new reader thread.
  bool startLocked() WEBRTC_REQUIRES(mutex_);
  void stopLocked() WEBRTC_REQUIRES(mutex_);

  const int width_;
  const int height_;
  Mutex mutex_;
  std::string path_ WEBRTC_GUARDED_BY(mutex_);
  // Owns the open camera while capture runs.
  std::thread reader_ WEBRTC_GUARDED_BY(mutex_);
  std::atomic<bool> reading_{false};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_CAPTURERS_H_
