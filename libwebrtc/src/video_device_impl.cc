#include "video_device_impl.h"

#include "log_dispatcher.h"

namespace libwebrtc {

uint32_t VideoDeviceImpl::NumberOfDevices() {
  return 0;
}

int32_t VideoDeviceImpl::GetDeviceName(uint32_t /*index*/, char* /*name*/, uint32_t /*name_size*/,
                                       char* /*unique_id*/, uint32_t /*unique_id_size*/,
                                       char* /*product_id*/, uint32_t /*product_id_size*/) {
  return -1;  // every index is beyond the empty list
}

int32_t VideoDeviceImpl::InitialDeviceIndex() {
  return 0;
}

scoped_refptr<RTCVideoCapturer> VideoDeviceImpl::Create(const string& image_path, uint32_t index,
                                                        int width, int height, int framerate,
                                                        int rotation) {
  logLine(RTCLoggingSeverity::kWarning,
          "No camera " + std::to_string(index) + " (" + std::to_string(width) + "x" +
              std::to_string(height) + "@" + std::to_string(framerate) + ", rotation " +
              std::to_string(rotation) + ", image '" + image_path.std_string() +
              "'): this build has no video capture");
  return nullptr;
}

}  // namespace libwebrtc
