#ifndef LIBWEBRTC_RTC_VIDEO_DEVICE_H_
#define LIBWEBRTC_RTC_VIDEO_DEVICE_H_

#include <cstdint>

#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"
#include "rtc_video_capturer.h"

namespace libwebrtc {

// The video engine's cameras. Thread-safe.
class RTCVideoDevice : public RefCountInterface {
 public:
  virtual uint32_t NumberOfDevices() = 0;
  // Writes the name and the unique id of camera `index` into the caller's
  // buffers (cut to size and zero-terminated); the product id is optional.
  // 0 on success, -1 for an unknown index or a null or empty buffer.
  virtual int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_size, char* unique_id,
                                uint32_t unique_id_size, char* product_id = nullptr,
                                uint32_t product_id_size = 0) = 0;
  // The camera the engine would pick by itself.
  virtual int32_t InitialDeviceIndex() = 0;

  // A capturer for camera `index`; with a non-empty `image_path` the image
  // file is shown instead of the camera's picture. rotation is 0, 90, 180
  // or 270 degrees. Null when neither the camera nor the image can be opened.
  virtual scoped_refptr<RTCVideoCapturer> Create(const string& image_path, uint32_t index,
                                                 int width, int height, int framerate,
                                                 int rotation) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_DEVICE_H_
