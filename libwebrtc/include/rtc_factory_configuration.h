#ifndef LIBWEBRTC_RTC_FACTORY_CONFIGURATION_H_
#define LIBWEBRTC_RTC_FACTORY_CONFIGURATION_H_

#include "rtc_types.h"

namespace libwebrtc {

// The set-up of a peer-connection factory.
struct RTCFactoryConfiguration {
  // Values of audio_layer: the sound system the audio devices are reached
  // through. Automatic takes PulseAudio (or PipeWire's PulseAudio service)
  // when a server answers, else ALSA when the machine has a sound card,
  // else none. An explicit layer that cannot start gives none. With none
  // the device lists are empty, nothing is played and the microphone is
  // silent.
  static constexpr int kAudioLayerAutomatic = 0;
  static constexpr int kAudioLayerPulseAudio = 1;
  static constexpr int kAudioLayerAlsa = 2;
  static constexpr int kAudioLayerNone = 3;

  int audio_layer = kAudioLayerAutomatic;
  // Feature switches in the form "Name/Value/"; empty for the defaults.
  string field_trials;
  // File that receives an audio-processing dump; empty for none.
  string audio_dump_path;
  // Host handles passed through to the media engine (windows, display and
  // audio session of the host); null where the host has none.
  void* host_handles[3] = {nullptr, nullptr, nullptr};
  // Measure the microphone and speaker levels (RTCPeerConnectionFactory::GetAudioLevels).
  bool audio_level_metering = false;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_FACTORY_CONFIGURATION_H_
