#ifndef LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_
#define LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_

#include "rtc_video_device.h"

namespace libwebrtc {

// The video engine's cameras. This build has no camera back end: the list
// is empty and no capturer can be made.
class VideoDeviceImpl : public RTCVideoDevice {
 public:
  uint32_t NumberOfDevices() override;
  int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_size, char* unique_id,
                        uint32_t unique_id_size, char* product_id,
                        uint32_t product_id_size) override;
  int32_t InitialDeviceIndex() override;
  scoped_refptr<RTCVideoCapturer> Create(const string& image_path, uint32_t index, int width,
                                         int height, int framerate, int rotation) override;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_DEVICE_IMPL_H_
