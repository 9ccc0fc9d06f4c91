/*
 * Tests the resampler, the tone generator and the WAV reader and writer on their own, without a
 * call. Signals are judged by measurement: the amplitude at one frequency, or the overall level
 * where silence is expected. The generator tests share helpers that turn milliseconds into sample
 * positions at one fixed rate. Keypad tones are checked for their pair of frequencies, the other
 * tones for their cadence too.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "audio/resampler.h"
#include "audio/tone_generator.h"
#include "audio/wav_file.h"
#include "support/ToneWav.h"

namespace {

using test_support::sineWave;
using test_support::toneAmplitude;

TEST(ResamplerTest, KeepsAToneAcrossRatesFrameByFrame) {
  // The pairs cover going down, going up, a ratio that is not a whole number and equal rates.
  for (auto rates : {std::make_pair(48000, 8000), std::make_pair(8000, 48000),
                     std::make_pair(44100, 48000), std::make_pair(16000, 16000)}) {
    libwebrtc::Resampler resampler(rates.first, rates.second);
    const auto tone = sineWave(1000, 10000, rates.first, static_cast<size_t>(rates.first));
    std::vector<int16_t> output;
    // 20 ms of input: 960 samples at 48000 Hz, 882 at 44100 Hz. One resampler takes all the frames
    // in turn, so a break at a frame border would show in the measured tone.
    const size_t frame = static_cast<size_t>(rates.first / 50);
    for (size_t offset = 0; offset + frame <= tone.size(); offset += frame) {
      resampler.process(&tone[offset], frame, output);
    }
    // The output may differ from one second by one 20 ms frame, 160 samples at 8000 Hz, which
    // leaves room for the filter's delay.
    EXPECT_NEAR(static_cast<double>(output.size()), rates.second, rates.second / 50.0);
    // The first tenth of a second is left out, where the resampler starts from nothing.
    const std::vector<int16_t> settled(output.begin() + rates.second / 10, output.end());
    EXPECT_NEAR(toneAmplitude(settled, 1000, rates.second), 10000, 800)
        << rates.first << "->" << rates.second;
  }
}

// Half of this rate, 4000 Hz, lies well above the highest frequency tested here, 1800 Hz.
constexpr int kToneRate = 8000;

// Each call uses a new generator, so the cadence starts at time 0 of the block. 250 ms come to
// 8000 * 250 / 1000 = 2000 samples.
std::vector<int16_t> generateTone(int tone, int milliseconds) {
  libwebrtc::ToneGenerator generator(tone, kToneRate);
  std::vector<int16_t> samples;
  generator.generate(static_cast<size_t>(kToneRate * milliseconds / 1000), samples);
  return samples;
}

// The amplitude of `frequency` between two times of the block.
double amplitudeBetween(const std::vector<int16_t>& samples, double frequency, int from_ms,
                        int to_ms) {
  // From 500 to 1000 ms means samples 4000 up to, but not including, 8000. The block has to reach
  // to_ms, as nothing here checks its length.
  const size_t from = static_cast<size_t>(kToneRate * from_ms / 1000);
  const size_t to = static_cast<size_t>(kToneRate * to_ms / 1000);
  return toneAmplitude(&samples[from], to - from, frequency, kToneRate);
}

// Measures all frequencies together, so a pause is found silent whatever tone might sound in it.
double levelBetween(const std::vector<int16_t>& samples, int from_ms, int to_ms) {
  const size_t from = static_cast<size_t>(kToneRate * from_ms / 1000);
  const size_t to = static_cast<size_t>(kToneRate * to_ms / 1000);
  return test_support::rmsLevel(&samples[from], to - from);
}

TEST(ToneGeneratorTest, TheKeysComeInKeypadOrderWithTheirQ23Frequencies) {
  struct Key {
    const char* name;
    double row_hz;
    double column_hz;
  };
  // The index is the tone number, so the order matters: keys run row by row with a letter closing
  // each row, which makes "A" tone 3, "*" tone 12 and "0" tone 13.
  const Key keys[] = {{"1", 697, 1209}, {"2", 697, 1336}, {"3", 697, 1477}, {"A", 697, 1633},
                      {"4", 770, 1209}, {"5", 770, 1336}, {"6", 770, 1477}, {"B", 770, 1633},
                      {"7", 852, 1209}, {"8", 852, 1336}, {"9", 852, 1477}, {"C", 852, 1633},
                      {"*", 941, 1209}, {"0", 941, 1336}, {"#", 941, 1477}, {"D", 941, 1633}};
  for (int tone = 0; tone < 16; ++tone) {
    const Key& key = keys[tone];
    // A full second holds whole cycles of each of these frequencies, so one barely leaks into the
    // reading of another and the limit of 100 can be tight.
    const auto samples = generateTone(tone, 1000);
    EXPECT_NEAR(toneAmplitude(samples, key.row_hz, kToneRate), 5800, 100) << key.name;
    EXPECT_NEAR(toneAmplitude(samples, key.column_hz, kToneRate), 5800, 100) << key.name;
    for (const Key& other : keys) {
      // Other keys in the same row share this frequency, so they are skipped; the column check
      // below does likewise.
      if (other.row_hz != key.row_hz) {
        EXPECT_LT(toneAmplitude(samples, other.row_hz, kToneRate), 100) << key.name;
      }
      if (other.column_hz != key.column_hz) {
        EXPECT_LT(toneAmplitude(samples, other.column_hz, kToneRate), 100) << key.name;
      }
    }
  }
}

TEST(ToneGeneratorTest, CallProgressTonesSoundInTheirCadence) {
  struct Burst {
    double low_hz;
    double high_hz;  // 0 for a single frequency
    int from_ms;
    int to_ms;
    double amplitude;
  };
  struct Case {
    int tone;
    std::vector<Burst> bursts;
    std::vector<std::pair<int, int>> silences;  // from, to (ms)
  };
  // Tone 17, for example, sounds 480 and 620 Hz together for 500 ms, pauses for 500 ms and sounds
  // again from 1000 to 1500 ms. Tone 20 plays three single frequencies one after another, so its
  // high_hz is 0. Tone 18 has no pause, hence no silences.
  const Case cases[] = {
      {17, {{480, 620, 0, 500, 5800}, {480, 620, 1000, 1500, 5800}}, {{500, 1000}}},
      {18, {{350, 440, 0, 6000, 5800}}, {}},
      {19, {{440, 480, 0, 2000, 5800}, {440, 480, 6000, 8000, 5800}}, {{2000, 6000}}},
      {20,
       {{950, 0, 0, 330, 5800}, {1400, 0, 330, 660, 5800}, {1800, 0, 660, 990, 5800}},
       {{990, 1990}}},
      {22, {{440, 0, 0, 300, 5800}}, {{300, 10000}}},
      {23, {{440, 0, 0, 500, 1450}, {440, 0, 5000, 5500, 1450}}, {{500, 5000}}},
      {24, {{480, 620, 0, 250, 5800}, {480, 620, 500, 750, 5800}}, {{250, 500}}},
  };
  for (const Case& c : cases) {
    // Ten seconds reach past the second burst of tone 19, which ends at 8000 ms, and to the end of
    // tone 22's silence.
    const auto samples = generateTone(c.tone, 10000);
    for (const Burst& burst : c.bursts) {
      // The tolerance is 2 percent, 116 for 5800 and 29 for 1450. The window spans the exact
      // burst, so a burst that starts 25 ms late in 500 ms would lose about 5 percent and fail.
      EXPECT_NEAR(amplitudeBetween(samples, burst.low_hz, burst.from_ms, burst.to_ms),
                  burst.amplitude, burst.amplitude / 50)
          << c.tone << " at " << burst.from_ms << " ms";
      if (burst.high_hz > 0) {
        EXPECT_NEAR(amplitudeBetween(samples, burst.high_hz, burst.from_ms, burst.to_ms),
                    burst.amplitude, burst.amplitude / 50)
            << c.tone << " at " << burst.from_ms << " ms";
      }
    }
    for (const auto& silence : c.silences) {
      EXPECT_LT(levelBetween(samples, silence.first, silence.second), 1.0)
          << c.tone << " at " << silence.first << " ms";
    }
  }
}

TEST(ToneGeneratorTest, BackspaceBeepsOnceAndIsDone) {
  libwebrtc::ToneGenerator generator(21, kToneRate);
  std::vector<int16_t> samples;
  // 60 ms are 480 samples, all of them within the beep, so the generator must not yet report that
  // it is done.
  generator.generate(kToneRate * 60 / 1000, samples);
  EXPECT_FALSE(generator.done());
  EXPECT_NEAR(toneAmplitude(samples, 1400, kToneRate), 5800, 120);
  // Cleared so that the next second is measured without the beep; it has to be exact zeros, since
  // the level is compared with 0.0.
  samples.clear();
  generator.generate(kToneRate, samples);
  EXPECT_TRUE(generator.done());
  EXPECT_EQ(test_support::rmsLevel(samples.data(), samples.size()), 0.0);
}

TEST(ToneGeneratorTest, SixteenAndNumbersPastTheTableAreNoTones) {
  // Tones are numbered 0 to 15 and 17 to 24. These values probe the gap at 16 and both ends of the
  // range.
  for (int tone : {-1, 16, 25, 100}) {
    EXPECT_FALSE(libwebrtc::ToneGenerator::isTone(tone)) << tone;
  }
  for (int tone : {0, 15, 17, 24}) {
    EXPECT_TRUE(libwebrtc::ToneGenerator::isTone(tone)) << tone;
  }
}

TEST(WavFileTest, WrittenFramesReadBackMixedToMono) {
  const std::string path = "/tmp/webrtc_wav_" + std::to_string(getpid()) + ".wav";
  {
    libwebrtc::WavWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 2));
    // Three stereo frames, six values; the reader gives back the mean of each pair. The pair of
    // 32767 checks that the sum does not overflow 16 bits.
    const std::vector<int16_t> frames = {100, 300, -200, -400, 32767, 32767};
    writer.write(frames.data(), 3);
  }
  libwebrtc::WavAudio audio;
  std::string error;
  ASSERT_TRUE(libwebrtc::readWavFile(path, audio, error)) << error;
  EXPECT_EQ(audio.sample_rate, 16000);
  EXPECT_EQ(audio.samples, (std::vector<int16_t>{200, -300, 32767}));
  // Deleting the file sets up the second read, which has to fail and name the path in its error.
  std::remove(path.c_str());
  EXPECT_FALSE(libwebrtc::readWavFile(path, audio, error));
  EXPECT_NE(error.find(path), std::string::npos);
}

}  // namespace
