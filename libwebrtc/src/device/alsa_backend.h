#ifndef LIBWEBRTC_SRC_DEVICE_ALSA_BACKEND_H_
#define LIBWEBRTC_SRC_DEVICE_ALSA_BACKEND_H_

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "device/audio_backend.h"

namespace libwebrtc {

// The PCM devices ALSA's configuration names (its device hints: "default",
// each card's "sysdefault", "hw" and "plughw" devices, "null", ...), ids
// being the PCM names; for machines without a sound server. The lists are
// read afresh on every query and ALSA tells of no changes, so this back end
// gives no notices. Its streams are non-blocking and run on the caller's
// thread alone, without a thread of their own.
class AlsaBackend : public AudioBackend {
 public:
  // True when the machine has at least one sound card.
  static bool hasSoundCard();

  const char* name() const override { return "ALSA"; }
  std::vector<AudioDeviceInfo> devices(AudioDirection direction) override;
  std::string defaultDevice(AudioDirection direction) override;
  std::unique_ptr<PlayoutStream> openPlayout(const std::string& id) override;
  std::unique_ptr<CaptureStream> openCapture(const std::string& id) override;

 private:
  // alsa-lib's configuration is global: one reader or opener at a time.
  Mutex mutex_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_ALSA_BACKEND_H_
