#ifndef LIBWEBRTC_SRC_VIDEO_V4L2_CAMERA_H_
#define LIBWEBRTC_SRC_VIDEO_V4L2_CAMERA_H_

#include <string>
#include <vector>

#include "rtc_scoped_refptr.h"
#include "video/video_frame_impl.h"

namespace libwebrtc {

// A V4L2 capture device as the device list shows it.
struct V4l2DeviceInfo {
  std::string path;       // "/dev/videoN"
  std::string name;       // the driver's card name
  std::string unique_id;  // the bus it hangs on, else the path
};

// One open V4L2 camera, read through libv4l2 so that its own formats
// (YUYV, MJPEG, ...) arrive converted to I420. Used by one thread at a time.
class V4l2Camera {
 public:
  // The devices that can capture video, in the order of their paths.
  static std::vector<V4l2DeviceInfo> list();

  V4l2Camera() = default;
  ~V4l2Camera();
  V4l2Camera(const V4l2Camera&) = delete;
  V4l2Camera& operator=(const V4l2Camera&) = delete;

  // Opens `path` and asks for the size and rate (the driver may pick
  // another size: frames come at the size it chose). False with the reason.
  bool open(const std::string& path, int width, int height, int framerate, std::string& error);
  // Waits up to `timeout_ms` for the next frame; null on time-out or error.
  scoped_refptr<VideoFrameImpl> read(int timeout_ms);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_V4L2_CAMERA_H_
