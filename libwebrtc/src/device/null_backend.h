#ifndef LIBWEBRTC_SRC_DEVICE_NULL_BACKEND_H_
#define LIBWEBRTC_SRC_DEVICE_NULL_BACKEND_H_

#include <memory>
#include <string>
#include <vector>

#include "device/audio_backend.h"

namespace libwebrtc {

// No sound system (a headless machine): no devices, no streams, so the
// speaker's audio goes nowhere and the microphone is silent.
class NullBackend : public AudioBackend {
 public:
  const char* name() const override { return "none"; }
  std::vector<AudioDeviceInfo> devices(AudioDirection /*direction*/) override { return {}; }
  std::string defaultDevice(AudioDirection /*direction*/) override { return ""; }
  std::unique_ptr<PlayoutStream> openPlayout(const std::string& /*id*/) override { return nullptr; }
  std::unique_ptr<CaptureStream> openCapture(const std::string& /*id*/) override { return nullptr; }
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_NULL_BACKEND_H_
