#ifndef LIBWEBRTC_RTC_FACTORY_CONFIGURATION_H_
#define LIBWEBRTC_RTC_FACTORY_CONFIGURATION_H_

#include "rtc_types.h"

namespace libwebrtc {

// The set-up of a peer-connection factory.
struct RTCFactoryConfiguration {
  // 0 lets the library choose its audio back end.
  int audio_layer = 0;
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
