#include "media/voice_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "audio/resampler.h"
#include "support/ToneWav.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 50;

// Speech-like far-end audio: noise shaped into syllables, loud and soft.
std::vector<int16_t> farEndAudio(size_t count) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    const double envelope = 0.55 + 0.45 * std::sin(6.283185307179586 * 3.0 * i / kRate);
    samples[i] = static_cast<int16_t>(std::lround(4000.0 * envelope * noise(random)));
  }
  return samples;
}

// What a microphone hears of the speaker in a room: the direct path 40 ms
// late at half the level, and a wall's reflection 75 ms late.
std::vector<int16_t> echoOf(const std::vector<int16_t>& played) {
  const size_t direct = kRate * 40 / 1000;
  const size_t reflection = kRate * 75 / 1000;
  std::vector<int16_t> echo(played.size(), 0);
  for (size_t i = reflection; i < played.size(); ++i) {
    echo[i] = static_cast<int16_t>(0.5 * played[i - direct] + 0.2 * played[i - reflection]);
  }
  return echo;
}

// A voice of the near end: a 150 Hz vowel (seven harmonics) whose pitch
// glides, spoken in 200 ms syllables.
std::vector<int16_t> nearEndVoice(size_t count) {
  const double kTwoPi = 6.283185307179586;
  std::vector<int16_t> samples(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if ((i / (kRate / 5)) % 2 == 1) {
      continue;
    }
    const double t = static_cast<double>(i) / kRate;
    const double pitch = 150.0 + 20.0 * std::sin(kTwoPi * t);
    double value = 0.0;
    for (int harmonic = 1; harmonic < 8; ++harmonic) {
      value += std::sin(kTwoPi * pitch * harmonic * t) / harmonic;
    }
    samples[i] = static_cast<int16_t>(std::lround(3000.0 * value));
  }
  return samples;
}

double energyDb(const std::vector<int16_t>& samples, size_t from) {
  const double rms = test_support::rmsLevel(samples.data() + from, samples.size() - from);
  return 20.0 * std::log10(std::max(rms, 1e-3));
}

// Echo energy in the band the processor works in: above it the call
// carries nothing, so what is cut there is no cancellation.
double bandEnergyDb(const std::vector<int16_t>& samples, int rate, size_t from) {
  libwebrtc::Resampler down(kRate, rate);
  std::vector<int16_t> band;
  down.process(samples.data() + from, samples.size() - from, band);
  return energyDb(band, 0);
}

class VoiceProcessorRateTest : public testing::TestWithParam<int> {};

// The canceller learns the echo path within seconds; from then on the echo
// left in the cleaned microphone is at least 20 dB under the echo heard,
// at each rate a call sends at.
TEST_P(VoiceProcessorRateTest, AttenuatesASyntheticEchoByTwentyDecibels) {
  const int rate = GetParam();
  const size_t total = kRate * 6;
  const std::vector<int16_t> played = farEndAudio(total);
  const std::vector<int16_t> heard = echoOf(played);
  libwebrtc::VoiceProcessor processor(kRate, rate);
  ASSERT_EQ(processor.frameSamples(), kFrame);
  std::vector<int16_t> cleaned;
  std::vector<int16_t> frame;
  for (size_t at = 0; at + kFrame <= total; at += kFrame) {
    processor.captured(&heard[at]);
    processor.cleanedAtDeviceRate(frame);
    ASSERT_EQ(frame.size(), kFrame);
    cleaned.insert(cleaned.end(), frame.begin(), frame.end());
    processor.played(&played[at]);
  }
  const size_t judged_from = kRate * 4;  // the last two seconds
  const double attenuation =
      bandEnergyDb(heard, rate, judged_from) - bandEnergyDb(cleaned, rate, judged_from);
  EXPECT_GE(attenuation, 20.0);
  std::printf("echo attenuated by %.1f dB at %d Hz\n", attenuation, rate);
}

// The near end's voice (no echo) passes through: noise suppression keeps
// it and gain control moves its level by less than 10 dB.
TEST_P(VoiceProcessorRateTest, LetsTheNearEndVoiceThrough) {
  const int rate = GetParam();
  libwebrtc::VoiceProcessor processor(kRate, rate);
  const std::vector<int16_t> voice = nearEndVoice(kRate * 3);
  std::vector<int16_t> cleaned;
  std::vector<int16_t> frame;
  for (size_t at = 0; at + kFrame <= voice.size(); at += kFrame) {
    processor.captured(&voice[at]);
    processor.cleanedAtDeviceRate(frame);
    cleaned.insert(cleaned.end(), frame.begin(), frame.end());
    processor.played(nullptr);
  }
  const size_t judged_from = kRate * 2;  // the last second
  EXPECT_NEAR(bandEnergyDb(cleaned, rate, judged_from), bandEnergyDb(voice, rate, judged_from),
              10.0);
}

INSTANTIATE_TEST_SUITE_P(CallRates, VoiceProcessorRateTest, testing::Values(8000, 16000, 48000));

}  // namespace
