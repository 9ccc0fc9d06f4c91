#ifndef LIBWEBRTC_SRC_AUDIO_RESAMPLER_H_
#define LIBWEBRTC_SRC_AUDIO_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace libwebrtc {

// Converts a mono stream from one sample rate to another (speexdsp, VoIP
// quality). Keeps filter state between calls, so a stream converts frame
// by frame without clicks. Used by one thread at a time.
class Resampler {
 public:
  Resampler(int input_rate, int output_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  int inputRate() const { return input_rate_; }
  int outputRate() const { return output_rate_; }
  // Appends the converted samples of `input` to `output`.
  void process(const int16_t* input, size_t count, std::vector<int16_t>& output);

 private:
  const int input_rate_;
  const int output_rate_;
  SpeexResamplerState_* state_ = nullptr;  // owned; null when both rates are equal
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_RESAMPLER_H_
