#include "media/voice_processor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace libwebrtc {

namespace {
constexpr int kFrameMs = 20;
constexpr int kEchoTailMs = 250;
// Gain control aims at a speech level some 12 dB under full scale and
// raises a quiet talker by at most 15 dB, so what echo is left after the
// canceller is never raised much.
constexpr float kAgcTarget = 8000.0f;
constexpr int kAgcMaxGainDb = 15;
}  // namespace

VoiceProcessor::VoiceProcessor(int sample_rate)
    : frame_samples_(static_cast<size_t>(sample_rate * kFrameMs / 1000)),
      last_played_(frame_samples_, 0) {
  const int frame = static_cast<int>(frame_samples_);
  echo_ = speex_echo_state_init(frame, sample_rate * kEchoTailMs / 1000);
  int rate = sample_rate;
  speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  preprocessor_ = speex_preprocess_state_init(frame, sample_rate);
  int on = 1;
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC, &on);
  float target = kAgcTarget;
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &target);
  int max_gain = kAgcMaxGainDb;
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &max_gain);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
}

VoiceProcessor::~VoiceProcessor() {
  speex_preprocess_state_destroy(preprocessor_);
  speex_echo_state_destroy(echo_);
}

void VoiceProcessor::played(const int16_t* samples) {
  if (samples != nullptr) {
    last_played_.assign(samples, samples + frame_samples_);
  } else {
    last_played_.assign(frame_samples_, 0);
  }
}

void VoiceProcessor::captured(const int16_t* samples, std::vector<int16_t>& out) {
  out.resize(frame_samples_);
  speex_echo_cancellation(echo_, samples, last_played_.data(), out.data());
  speex_preprocess_run(preprocessor_, out.data());
}

}  // namespace libwebrtc
