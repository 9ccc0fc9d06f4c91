#ifndef LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_
#define LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace libwebrtc {

// Cleans the microphone for a call (speexdsp): cancels the echo of what the
// speaker played (an adaptive filter over 250 ms, which covers the sound
// system's buffers and a room's echo), then suppresses noise and the echo
// left over and levels the gain. Takes 20 ms frames at one rate: per frame
// period the captured frame, then the played one. A capture is cleaned
// against the frames played before it, since its echo can only be of those.
// Used by one thread at a time.
class VoiceProcessor {
 public:
  explicit VoiceProcessor(int sample_rate);
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  size_t frameSamples() const { return frame_samples_; }
  // The frame the speaker just played (null: silence).
  void played(const int16_t* samples);
  // The frame the microphone just captured, cleaned into `out`.
  void captured(const int16_t* samples, std::vector<int16_t>& out);

 private:
  const size_t frame_samples_;
  SpeexEchoState_* echo_ = nullptr;                // owned
  SpeexPreprocessState_* preprocessor_ = nullptr;  // owned
  std::vector<int16_t> last_played_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_VOICE_PROCESSOR_H_
