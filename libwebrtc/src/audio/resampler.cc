/*
 * Converts mono audio through a speexdsp state, or copies it unchanged when there is none. That
 * state carries filter history, so the pieces of a stream must be passed in order.
 */
#include "audio/resampler.h"

#include <speex/speex_resampler.h>

namespace libwebrtc {

Resampler::Resampler(int input_rate, int output_rate)
    : input_rate_(input_rate), output_rate_(output_rate) {
  if (input_rate != output_rate) {
    int error = RESAMPLER_ERR_SUCCESS;
    state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(input_rate),
                                  static_cast<spx_uint32_t>(output_rate),
                                  SPEEX_RESAMPLER_QUALITY_VOIP, &error);
    if (state_ != nullptr) {
      speex_resampler_skip_zeros(state_);  // no filter delay at the start
    }
  }
}

Resampler::~Resampler() {
  if (state_ != nullptr) {
    speex_resampler_destroy(state_);
  }
}

void Resampler::process(const int16_t* input, size_t count, std::vector<int16_t>& output) {
  if (input_rate_ == output_rate_ || state_ == nullptr) {
    output.insert(output.end(), input, input + count);
    return;
  }
  const size_t start = output.size();
  // Multiplying first keeps the fraction: 100 samples from 48000 to 44100 Hz give 91, and the 16
  // spare places cover rounding.
  const size_t room =
      count * static_cast<size_t>(output_rate_) / static_cast<size_t>(input_rate_) + 16;
  output.resize(start + room);
  auto in_length = static_cast<spx_uint32_t>(count);
  auto out_length = static_cast<spx_uint32_t>(room);
  speex_resampler_process_int(state_, 0, input, &in_length, output.data() + start, &out_length);
  // speexdsp has replaced out_length with the number of samples written, so the unused room is cut
  // off.
  output.resize(start + out_length);
}

}  // namespace libwebrtc
