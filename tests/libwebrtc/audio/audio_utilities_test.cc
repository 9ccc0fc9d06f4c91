#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "audio/tone_generator.h"
#include "audio/wav_file.h"
#include "support/ToneWav.h"

namespace {

using test_support::sineWave;
using test_support::toneAmplitude;

TEST(ResamplerTest, KeepsAToneAcrossRatesFrameByFrame) {
  for (auto rates : {std::make_pair(48000, 8000), std::make_pair(8000, 48000),
                     std::make_pair(44100, 48000), std::make_pair(16000, 16000)}) {
    libwebrtc::Resampler resampler(rates.first, rates.second);
    const auto tone = sineWave(1000, 10000, rates.first, static_cast<size_t>(rates.first));
    std::vector<int16_t> output;
    const size_t frame = static_cast<size_t>(rates.first / 50);
    for (size_t offset = 0; offset + frame <= tone.size(); offset += frame) {
      resampler.process(&tone[offset], frame, output);
    }
    EXPECT_NEAR(static_cast<double>(output.size()), rates.second, rates.second / 50.0);
    const std::vector<int16_t> settled(output.begin() + rates.second / 10, output.end());
    EXPECT_NEAR(toneAmplitude(settled, 1000, rates.second), 10000, 800)
        << rates.first << "->" << rates.second;
  }
}

TEST(ToneGeneratorTest, DtmfDigitsHaveTheirTwoFrequencies) {
  struct Case {
    int tone;
    double low;
    double high;
  };
  for (const Case& c : {Case{1, 697, 1209}, Case{0, 941, 1336}, Case{10, 941, 1209},
                        Case{11, 941, 1477}, Case{15, 941, 1633}, Case{12, 697, 1633}}) {
    libwebrtc::ToneGenerator generator(c.tone, 8000);
    std::vector<int16_t> samples;
    generator.generate(8000, samples);
    EXPECT_GT(toneAmplitude(samples, c.low, 8000), 4000) << c.tone;
    EXPECT_GT(toneAmplitude(samples, c.high, 8000), 4000) << c.tone;
    EXPECT_LT(toneAmplitude(samples, 1000, 8000), 400) << c.tone;
  }
  EXPECT_FALSE(libwebrtc::ToneGenerator::isTone(23));
  EXPECT_TRUE(libwebrtc::ToneGenerator::isTone(22));
}

TEST(ToneGeneratorTest, BusyToneFollowsItsCadence) {
  libwebrtc::ToneGenerator generator(16, 8000);
  std::vector<int16_t> samples;
  generator.generate(8000, samples);  // 500 ms on, 500 ms off
  EXPECT_GT(toneAmplitude(&samples[0], 4000, 480, 8000), 4000);
  EXPECT_LT(test_support::rmsLevel(&samples[4000], 4000), 1.0);
}

TEST(WavFileTest, WrittenFramesReadBackMixedToMono) {
  const std::string path = "/tmp/webrtc_wav_" + std::to_string(getpid()) + ".wav";
  {
    libwebrtc::WavWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 2));
    const std::vector<int16_t> frames = {100, 300, -200, -400, 32767, 32767};
    writer.write(frames.data(), 3);
  }
  libwebrtc::WavAudio audio;
  std::string error;
  ASSERT_TRUE(libwebrtc::readWavFile(path, audio, error)) << error;
  EXPECT_EQ(audio.sample_rate, 16000);
  EXPECT_EQ(audio.samples, (std::vector<int16_t>{200, -300, 32767}));
  std::remove(path.c_str());
  EXPECT_FALSE(libwebrtc::readWavFile(path, audio, error));
  EXPECT_NE(error.find(path), std::string::npos);
}

}  // namespace
