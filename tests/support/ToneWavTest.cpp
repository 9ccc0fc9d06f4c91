/*
 * Checks the tone and WAV helpers against each other and against hand-made bytes. The file tests
 * write a WAV to one path per process and read it back, so they depend on the test cases of a
 * process running one after another. The tone tests stay in memory and feed generated sines to the
 * finder and the silence check.
 */
#include "support/ToneWav.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_support {
namespace {

// 8000 of 32768: a sine's level in dBFS.
constexpr double kToneDbfs = -12.247;

class ToneWavTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so no file is left behind.
  ~ToneWavTest() override { std::remove(mPath.c_str()); }

  const std::string mPath = "/tmp/velto_tone_wav_" + std::to_string(getpid()) + ".wav";
};

struct Layout {
  int rate;
  int channels;
};

TEST_F(ToneWavTest, WrittenToneReadsBackAtItsRateAndChannels) {
  for (const Layout& layout : {Layout{8000, 1}, Layout{16000, 1}, Layout{48000, 2}}) {
    SCOPED_TRACE(std::to_string(layout.rate) + "/" + std::to_string(layout.channels));
    ASSERT_TRUE(writeToneWav(mPath, 1000, 8000, layout.rate, 250, layout.channels));
    const WavAudio audio = readWav(mPath);
    EXPECT_EQ(audio.rate, layout.rate);
    EXPECT_EQ(audio.channels, layout.channels);
    // An ASSERT, because the last-sample check below would index out of range on empty audio. 250
    // ms is a quarter of the rate: 2000 frames at 8000.
    ASSERT_EQ(audio.frames(), static_cast<size_t>(layout.rate / 4));
    const std::vector<int16_t> tone = sineWave(1000, 8000, layout.rate, audio.frames());
    EXPECT_EQ(audio.mono(), tone);
    // The last interleaved sample belongs to the last channel, which the mono mean alone would not
    // single out.
    EXPECT_EQ(audio.samples[audio.samples.size() - 1], tone.back());
  }
}

// Writers add chunks of their own, and a recording still being written
// declares no data size yet.
TEST_F(ToneWavTest, ReadsPastForeignChunksAndUnfinishedSizes) {
  const WavAudio stereo{16000, 2, {100, 300, -200, -400, 32767, 32767}};
  std::string bytes = wavBytes(stereo);
  // A chunk of odd size 3 takes a pad byte, which the reader must skip to find the next chunk.
  const std::string list = std::string("LIST") + '\x03' + std::string(3, '\0') + "abc" + '\0';
  // 36 is the end of the 12-byte RIFF header and the 24-byte fmt chunk.
  bytes.insert(36, list);
  // The data size field, now far more than the 12 bytes left, so the reader takes those 12: three
  // stereo frames.
  bytes.replace(36 + list.size() + 4, 4, std::string(4, '\xff'));
  std::FILE* file = std::fopen(mPath.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  int rate = 0;
  EXPECT_EQ(readMonoWav(mPath, rate), (std::vector<int16_t>{200, -300, 32767}));
  EXPECT_EQ(rate, 16000);
}

TEST_F(ToneWavTest, WhatIsNoWavFileReadsAsNothing) {
  // The second is cut inside its fmt chunk: 10 of the 16 bytes are there, so no format is taken.
  for (const std::string& bytes :
       {std::string("not a wave file"), wavBytes(WavAudio{8000, 1, {1, 2}}).substr(0, 30)}) {
    std::FILE* file = std::fopen(mPath.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const WavAudio audio = readWav(mPath);
    EXPECT_EQ(audio.rate, 0);
    EXPECT_TRUE(audio.samples.empty());
  }
}

TEST(ToneFindingTest, FindsAToneAtItsLevelAndNoOtherFrequency) {
  const std::vector<int16_t> tone = sineWave(1500, 8000, 8000, 8000);
  const ToneFinding found = findTone(tone, 8000, 1500);
  EXPECT_DOUBLE_EQ(found.presentFraction, 1.0);
  EXPECT_NEAR(found.levelDbfs, kToneDbfs, 0.1);
  // A 20 ms window is 160 samples, which resolves 50 Hz: 1450 is the closest neighbour that still
  // cancels out.
  for (double other : {1000.0, 1450.0, 440.0}) {
    EXPECT_DOUBLE_EQ(findTone(tone, 8000, other).presentFraction, 0.0) << other;
  }
}

TEST(ToneFindingTest, CountsTheWindowsThatHoldTheTone) {
  std::vector<int16_t> halfTone = sineWave(1000, 8000, 48000, 24000);
  // 25 of the 50 windows hold the tone; the level is the median of those alone, so the silence
  // does not lower it.
  halfTone.resize(48000, 0);
  const ToneFinding found = findTone(halfTone, 48000, 1000);
  EXPECT_DOUBLE_EQ(found.presentFraction, 0.5);
  EXPECT_NEAR(found.levelDbfs, kToneDbfs, 0.1);
}

TEST(ToneFindingTest, ATooQuietToneIsAbsentAndSilenceIsSilent) {
  const std::vector<int16_t> quiet = sineWave(1000, 100, 8000, 8000);  // -50 dBFS
  EXPECT_DOUBLE_EQ(findTone(quiet, 8000, 1000).presentFraction, 0.0);
  EXPECT_NEAR(findTone(quiet, 8000, 1000, 20, -60).levelDbfs, -50.3, 0.1);
  EXPECT_FALSE(isSilent(quiet, -60));
  // The level, about -50.3, lies just under the default limit of -50.
  EXPECT_TRUE(isSilent(quiet));
  EXPECT_TRUE(isSilent(std::vector<int16_t>(800, 0)));
  EXPECT_FALSE(isSilent(sineWave(1000, 8000, 8000, 800)));
}

}  // namespace
}  // namespace test_support
