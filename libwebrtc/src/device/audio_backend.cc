/*
 * Picks the sound system by trying PulseAudio, then ALSA, then the null back end, as far as the
 * layer allows.
 */
#include "device/audio_backend.h"

#include "device/alsa_backend.h"
#include "device/null_backend.h"
#include "device/pulse_backend.h"

namespace libwebrtc {

std::unique_ptr<AudioBackend> createAudioBackend(AudioLayer layer, AudioBackendListener* listener) {
  if (layer == AudioLayer::kAutomatic || layer == AudioLayer::kPulseAudio) {
    if (auto pulse = PulseBackend::connect(listener)) {
      return pulse;
    }
  }
  // An explicit PulseAudio layer that failed to connect skips this.
  if (layer == AudioLayer::kAlsa ||
      (layer == AudioLayer::kAutomatic && AlsaBackend::hasSoundCard())) {
    return std::make_unique<AlsaBackend>();
  }
  return std::make_unique<NullBackend>();
}

}  // namespace libwebrtc
