#ifndef LIBWEBRTC_SRC_DEVICE_PULSE_STREAM_FORMAT_H_
#define LIBWEBRTC_SRC_DEVICE_PULSE_STREAM_FORMAT_H_

#include <pulse/pulseaudio.h>

#include <cstdint>

#include "device/audio_backend.h"

namespace libwebrtc {

// The format of every stream: 16-bit mono at kStreamRate.
inline pa_sample_spec pulseSampleFormat() {
  pa_sample_spec format{};
  format.format = PA_SAMPLE_S16NE;
  format.rate = kStreamRate;
  format.channels = 1;
  return format;
}

inline uint32_t pulseBytesOf(int milliseconds) {
  return static_cast<uint32_t>(kStreamRate / 1000 * milliseconds * 2);
}

// A new stream of the library's format for a telephone call, or null.
inline pa_stream* newPulseStream(pa_context* context, const char* name) {
  const pa_sample_spec format = pulseSampleFormat();
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  pa_stream* stream = pa_stream_new_with_proplist(context, name, &format, nullptr, properties);
  pa_proplist_free(properties);
  return stream;
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_PULSE_STREAM_FORMAT_H_
