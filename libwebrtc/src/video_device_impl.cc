/*
 * Lists the cameras and makes capturers for them. With the test switch on, the list holds a single
 * test pattern instead of the V4L2 devices. Create() checks the request, then tries the image
 * file, then the test pattern or the camera at the given index. Each call lists the devices anew,
 * so an index can mean another camera once devices come or go.
 */
#include "video_device_impl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/ref_counted_object.h"
#include "log_dispatcher.h"
#include "video/image_file.h"
#include "video/test_pattern.h"
#include "video/v4l2_camera.h"
#include "video/video_capturers.h"

namespace libwebrtc {

namespace {

const char kTestPatternName[] = "Velto test pattern";
const char kTestPatternId[] = "velto-test-pattern";

std::vector<V4l2DeviceInfo> devicesOf(const VideoSettings& settings) {
  if (settings.test_pattern) {
    return {{"", kTestPatternName, kTestPatternId}};
  }
  return V4l2Camera::list();
}

// `size` counts the terminator and must be at least 1, since size - 1 would wrap around at 0;
// GetDeviceName() checks this first. Longer text is cut: "camera" in a buffer of 6 becomes
// "camer".
void copyText(const std::string& text, char* buffer, uint32_t size) {
  const size_t length = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

bool validRotation(int rotation) {
  return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

}  // namespace

VideoDeviceImpl::VideoDeviceImpl(VideoSettings settings) : settings_(settings) {}

uint32_t VideoDeviceImpl::NumberOfDevices() {
  return static_cast<uint32_t>(devicesOf(settings_).size());
}

int32_t VideoDeviceImpl::GetDeviceName(uint32_t index, char* name, uint32_t name_size,
                                       char* unique_id, uint32_t unique_id_size, char* product_id,
                                       uint32_t product_id_size) {
  // One list serves both the index check and the reads below, so a camera unplugged meanwhile
  // cannot put the index out of range.
  const auto devices = devicesOf(settings_);
  if (index >= devices.size() || name == nullptr || name_size == 0 || unique_id == nullptr ||
      unique_id_size == 0) {
    return -1;
  }
  copyText(devices[index].name, name, name_size);
  copyText(devices[index].unique_id, unique_id, unique_id_size);
  // The product ID is optional: a null or zero-sized buffer is skipped and the call still
  // succeeds.
  if (product_id != nullptr && product_id_size > 0) {
    product_id[0] = '\0';
  }
  return 0;
}

int32_t VideoDeviceImpl::InitialDeviceIndex() {
  // Returned even when there is no device; callers learn that from NumberOfDevices().
  return 0;
}

scoped_refptr<RTCVideoCapturer> VideoDeviceImpl::Create(const string& image_path, uint32_t index,
                                                        int width, int height, int framerate,
                                                        int rotation) {
  const std::string described = std::to_string(width) + "x" + std::to_string(height) + "@" +
                                std::to_string(framerate) + ", rotation " +
                                std::to_string(rotation);
  // The same side limit as VideoFrameImpl::allocate(), applied early so that a size it would
  // refuse never reaches a capturer.
  if (width < 1 || height < 1 || width > VideoFrameImpl::kMaxSide ||
      height > VideoFrameImpl::kMaxSide || framerate < 1 || !validRotation(rotation)) {
    logLine(RTCLoggingSeverity::kWarning, "No capturer for " + described);
    return nullptr;
  }
  // Comes before the device list, so an image can be shown on a machine without a camera and
  // `index` is then ignored. An unreadable image is only logged, and the camera is tried instead.
  if (!image_path.empty()) {
    std::string error;
    if (auto image = loadImageFile(image_path.std_string(), width, height, error)) {
      // A fresh copy each time: each frame is stamped when it is made.
      return makeRefCounted<GeneratedCapturer>(
          [image](uint32_t) {
            return VideoFrameImpl::copyOf(image->width(), image->height(), image->DataY(),
                                          image->StrideY(), image->DataU(), image->StrideU(),
                                          image->DataV(), image->StrideV());
          },
          framerate, rotation);
    }
    logLine(RTCLoggingSeverity::kWarning, "No image to show: " + error);
  }
  const auto devices = devicesOf(settings_);
  // Holds for the test pattern too: its list has one entry, so only index 0 is accepted.
  if (index >= devices.size()) {
    logLine(RTCLoggingSeverity::kWarning,
            "No camera " + std::to_string(index) + " for " + described);
    return nullptr;
  }
  // Must come before the camera branch, because the test pattern's entry is no device that could
  // be opened.
  if (settings_.test_pattern) {
    return makeRefCounted<GeneratedCapturer>(
        [width, height](uint32_t counter) { return TestPattern::draw(width, height, counter); },
        framerate, rotation);
  }
  auto camera =
      makeRefCounted<CameraCapturer>(devices[index].path, width, height, framerate, rotation);
  // The camera must open now: a capturer that cannot capture is none.
  if (!camera->StartCapture()) {
    logLine(RTCLoggingSeverity::kWarning, "Camera " + devices[index].path + " does not open");
    return nullptr;
  }
  // The opening was only a trial; the capturer is returned stopped, and its user starts it.
  camera->StopCapture();
  return camera;
}

}  // namespace libwebrtc
