/*
 * Finds cameras and reads I420 frames from one of them. Listing probes the device nodes with plain
 * system calls, while an opened camera goes through libv4l2 for every call, so its descriptor must
 * be closed there too. open() settles the size with the driver and sizes the buffer; each read()
 * then waits for a frame and copies it out, so the buffer can be reused.
 */
#include "video/v4l2_camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace libwebrtc {

namespace {

constexpr int kMaxDevices = 64;

// The length is bounded by the field, which need not end in a zero byte.
std::string textOf(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

// With V4L2_CAP_DEVICE_CAPS set, `capabilities` covers the whole physical device and only
// `device_caps` describes this node, so a camera's metadata node is left out. Read/write support
// is required because frames are fetched with read calls, not streaming buffers.
bool canCapture(const v4l2_capability& capability) {
  const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                            ? capability.device_caps
                            : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_READWRITE) != 0;
}

}  // namespace

std::vector<V4l2DeviceInfo> V4l2Camera::list() {
  std::vector<V4l2DeviceInfo> devices;
  for (int i = 0; i < kMaxDevices; ++i) {
    const std::string path = "/dev/video" + std::to_string(i);
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    v4l2_capability capability{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 && canCapture(capability)) {
      const std::string bus = textOf(capability.bus_info, sizeof capability.bus_info);
      devices.push_back(
          {path, textOf(capability.card, sizeof capability.card), bus.empty() ? path : bus});
    }
    ::close(fd);
  }
  return devices;
}

V4l2Camera::~V4l2Camera() {
  close();
}

bool V4l2Camera::open(const std::string& path, int width, int height, int framerate,
                      std::string& error) {
  close();
  fd_ = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  // A driver may change the format and still report success, so what it wrote back is checked as
  // well.
  if (v4l2_ioctl(fd_, VIDIOC_S_FMT, &format) != 0 ||
      format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420 || format.fmt.pix.width == 0 ||
      format.fmt.pix.height == 0) {
    error = path + " gives no I420 picture";
    close();
    return false;
  }
  width_ = static_cast<int>(format.fmt.pix.width);
  height_ = static_cast<int>(format.fmt.pix.height);
  v4l2_streamparm rate{};
  rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The rate is given as time per frame, 1/30 of a second for 30; the lower bound of 1 avoids a
  // zero denominator.
  rate.parm.capture.timeperframe.numerator = 1;
  rate.parm.capture.timeperframe.denominator = static_cast<uint32_t>(std::max(framerate, 1));
  v4l2_ioctl(fd_, VIDIOC_S_PARM, &rate);  // a camera with a fixed rate keeps its own
  // Never smaller than an I420 frame, whatever size the driver states: 640 x 480 needs 460800
  // bytes.
  buffer_.resize(
      std::max<size_t>(format.fmt.pix.sizeimage, static_cast<size_t>(width_) * height_ * 3 / 2));
  return true;
}

scoped_refptr<VideoFrameImpl> V4l2Camera::read(int timeout_ms) {
  if (fd_ < 0) {
    return nullptr;
  }
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd_, &readable);
  // 1500 ms becomes 1 second and 500000 microseconds.
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (select(fd_ + 1, &readable, nullptr, nullptr, &timeout) <= 0) {
    return nullptr;
  }
  const ssize_t got = v4l2_read(fd_, buffer_.data(), buffer_.size());
  // Chroma sides round up for odd sizes. The planes lie one after another without padding: at 640
  // x 480, Y takes 307200 bytes, and U and V 76800 each.
  const int chroma_width = (width_ + 1) / 2;
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t chroma = static_cast<size_t>(chroma_width) * ((height_ + 1) / 2);
  // The sign is tested first, since -1 cast to size_t would pass as a huge length. A short frame
  // is dropped.
  if (got < 0 || static_cast<size_t>(got) < luma + 2 * chroma) {
    return nullptr;
  }
  return VideoFrameImpl::copyOf(width_, height_, buffer_.data(), width_, buffer_.data() + luma,
                                chroma_width, buffer_.data() + luma + chroma, chroma_width);
}

// May be called repeatedly: the -1 marks the descriptor as gone, for isOpen() and read() as well.
void V4l2Camera::close() {
  if (fd_ >= 0) {
    v4l2_close(fd_);
    fd_ = -1;
  }
}

}  // namespace libwebrtc
