#ifndef TESTS_LIBWEBRTC_AUDIO_TONE_ANALYSIS_H_
#define TESTS_LIBWEBRTC_AUDIO_TONE_ANALYSIS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace libwebrtc_test {

// The amplitude (0 to 32768) of the `frequency` component of `samples`
// (Goertzel's algorithm over the whole block).
inline double toneAmplitude(const int16_t* samples, size_t count, double frequency,
                            int sample_rate) {
  const double kTwoPi = 6.283185307179586;
  const double coefficient = 2.0 * std::cos(kTwoPi * frequency / sample_rate);
  double previous = 0.0;
  double before_previous = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double current = samples[i] + coefficient * previous - before_previous;
    before_previous = previous;
    previous = current;
  }
  const double power = previous * previous + before_previous * before_previous -
                       coefficient * previous * before_previous;
  return count > 0 ? 2.0 * std::sqrt(std::max(power, 0.0)) / count : 0.0;
}

inline double toneAmplitude(const std::vector<int16_t>& samples, double frequency,
                            int sample_rate) {
  return toneAmplitude(samples.data(), samples.size(), frequency, sample_rate);
}

// The strongest amplitude of `frequency` over the windows of `window`
// samples that step through the block by half a window: where a tone
// plays for a while in a longer recording, its level.
inline double peakToneAmplitude(const std::vector<int16_t>& samples, double frequency,
                                int sample_rate, size_t window) {
  double peak = 0.0;
  for (size_t start = 0; start + window <= samples.size(); start += window / 2) {
    peak = std::max(peak, toneAmplitude(&samples[start], window, frequency, sample_rate));
  }
  return peak;
}

// The root-mean-square level of the block.
inline double rmsLevel(const int16_t* samples, size_t count) {
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// `count` samples of a sine of `frequency` and `amplitude`.
inline std::vector<int16_t> sineWave(double frequency, double amplitude, int sample_rate,
                                     size_t count) {
  const double kTwoPi = 6.283185307179586;
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(
        amplitude * std::sin(kTwoPi * frequency * static_cast<double>(i) / sample_rate)));
  }
  return samples;
}

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_AUDIO_TONE_ANALYSIS_H_
