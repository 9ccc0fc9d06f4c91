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

size_t frameAt(int sample_rate) {
  return static_cast<size_t>(sample_rate * kFrameMs / 1000);
}

// One frame converted to exactly `count` samples in `out`: the filter's
// first frames come out short and lead in with silence.
void convertFrame(Resampler& resampler, const int16_t* samples, size_t count,
                  std::vector<int16_t>& out, size_t out_count) {
  out.clear();
  resampler.process(samples, count, out);
  if (out.size() < out_count) {
    out.insert(out.begin(), out_count - out.size(), 0);
  }
  out.resize(out_count);
}
}  // namespace

VoiceProcessor::VoiceProcessor(int device_rate, int processing_rate)
    : processing_rate_(processing_rate),
      device_frame_(frameAt(device_rate)),
      frame_(frameAt(processing_rate)),
      captured_down_(device_rate, processing_rate),
      played_down_(device_rate, processing_rate),
      cleaned_up_(processing_rate, device_rate),
      last_played_(frame_, 0) {
  const int frame = static_cast<int>(frame_);
  echo_ = speex_echo_state_init(frame, processing_rate * kEchoTailMs / 1000);
  int rate = processing_rate;
  speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  preprocessor_ = speex_preprocess_state_init(frame, processing_rate);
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
    convertFrame(played_down_, samples, device_frame_, last_played_, frame_);
  } else {
    last_played_.assign(frame_, 0);
  }
}

void VoiceProcessor::captured(const int16_t* samples) {
  convertFrame(captured_down_, samples, device_frame_, captured_, frame_);
  cleaned_.resize(frame_);
  speex_echo_cancellation(echo_, captured_.data(), last_played_.data(), cleaned_.data());
  speex_preprocess_run(preprocessor_, cleaned_.data());
}

void VoiceProcessor::cleanedAtDeviceRate(std::vector<int16_t>& out) {
  convertFrame(cleaned_up_, cleaned_.data(), frame_, out, device_frame_);
}

}  // namespace libwebrtc
