/*
 * Keeps the channel count and processing value an audio source was created with; both are const,
 * so any thread can read them without a lock.
 */
#ifndef LIBWEBRTC_SRC_AUDIO_SOURCE_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_SOURCE_IMPL_H_

#include "rtc_audio_source.h"

namespace libwebrtc {

class AudioSourceImpl : public RTCAudioSource {
 public:
  AudioSourceImpl(int channels, int processing) : channels_(channels), processing_(processing) {}

  int channels() const override { return channels_; }
  int processing() const override { return processing_; }

 private:
  const int channels_;
  const int processing_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_SOURCE_IMPL_H_
