#ifndef LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_
#define LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/resampler.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace libwebrtc {

// Cleans the microphone for a call (speexdsp): cancels the echo of what the
// speaker played (an adaptive filter over 250 ms, which covers the sound
// system's buffers and a room's echo), then suppresses noise and the echo
// left over and levels the gain. Takes 20 ms frames at the device's rate:
// per frame period the captured frame, then the played one. A capture is
// cleaned against the frames played before it, since its echo can only be
// of those. The cleaning runs at the rate the calls send at, which is all
// they carry: the canceller's cost grows with the rate, and at 48 kHz it
// would cancel, for an 8 kHz call, mostly sound the call never sends. A
// call sending at that rate takes the cleaned frame as it is; only what
// mixes it with other sound brings it back to the device's rate.
// Used by one thread at a time.
class VoiceProcessor {
 public:
  VoiceProcessor(int device_rate, int processing_rate);
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  size_t frameSamples() const { return device_frame_; }
  int processingRate() const { return processing_rate_; }
  // The frame the speaker just played (null: silence).
  void played(const int16_t* samples);
  // Cleans the frame the microphone just captured.
  void captured(const int16_t* samples);
  // The last frame cleaned, at the processing rate.
  const std::vector<int16_t>& cleaned() const { return cleaned_; }
  // The last frame cleaned at the device's rate, into `out`. Frames not
  // brought up in between leave a click's worth of stale filter history.
  void cleanedAtDeviceRate(std::vector<int16_t>& out);

 private:
  const int processing_rate_;
  const size_t device_frame_;
  const size_t frame_;                             // at the processing rate
  SpeexEchoState_* echo_ = nullptr;                // owned
  SpeexPreprocessState_* preprocessor_ = nullptr;  // owned
  Resampler captured_down_;
  Resampler played_down_;
  Resampler cleaned_up_;
  std::vector<int16_t> captured_;
  std::vector<int16_t> last_played_;
  std::vector<int16_t> cleaned_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_
