#ifndef LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_

#include "rtc_video_device.h"
#include "video/video_settings.h"

namespace libwebrtc {

// The video engine's cameras: the V4L2 capture devices, or with the test
// switch only the test pattern. A capturer shows the image file when one
// is given and can be read, else the camera. Thread-safe: it holds no
// state but its settings, and lists the devices afresh on each call.
class VideoDeviceImpl : public RTCVideoDevice {
 public:
  explicit VideoDeviceImpl(VideoSettings settings);

  uint32_t NumberOfDevices() override;
  int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_size, char* unique_id,
                        uint32_t unique_id_size, char* product_id,
                        uint32_t product_id_size) override;
  int32_t InitialDeviceIndex() override;
  scoped_refptr<RTCVideoCapturer> Create(const string& image_path, uint32_t index, int width,
                                         int height, int framerate, int rotation) override;

 private:
  const VideoSettings settings_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_
