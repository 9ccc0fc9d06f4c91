/*
 * Checks the G.711 sample conversions and the codec objects that are created by name. G.711 is
 * compared with known codes and then sent through a round trip over the 16-bit range. Each codec
 * gets a tone cut into frames, encoded and decoded in order by one encoder and one decoder,
 * because Opus carries state from frame to frame. The last test feeds decoders empty and malformed
 * input and asks them to fill a gap.
 */
#include "audio/audio_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/g711.h"
#include "support/ToneWav.h"

namespace {

using test_support::sineWave;
using test_support::toneAmplitude;

TEST(G711Test, KnownCodesAndSmallRoundTripError) {
  EXPECT_EQ(libwebrtc::linearToUlaw(0), 0xFF);
  EXPECT_EQ(libwebrtc::linearToAlaw(0), 0xD5);
  EXPECT_EQ(libwebrtc::ulawToLinear(0xFF), 0);
  EXPECT_EQ(libwebrtc::ulawToLinear(0x80), 32124);
  EXPECT_EQ(libwebrtc::ulawToLinear(0x00), -32124);
  // A-law has no code for exact silence: 0 encodes to 0xD5, which decodes to 8.
  EXPECT_EQ(libwebrtc::alawToLinear(0xD5), 8);
  EXPECT_EQ(libwebrtc::alawToLinear(0xAA), 32256);
  EXPECT_EQ(libwebrtc::alawToLinear(0x2A), -32256);
  for (int value = -32768; value <= 32767; value += 7) {
    const auto sample = static_cast<int16_t>(value);
    // The quantizing step grows with the level, so the tolerance does too: 500 at 8000, but the
    // floor of 16 at 100. At -32768 it is 2048, which covers mu-law's limit of -32124.
    const int tolerance = std::max(16, std::abs(value) / 16);  // 4-bit mantissa
    EXPECT_NEAR(libwebrtc::ulawToLinear(libwebrtc::linearToUlaw(sample)), value, tolerance)
        << value;
    EXPECT_NEAR(libwebrtc::alawToLinear(libwebrtc::linearToAlaw(sample)), value, tolerance)
        << value;
  }
}

// Each codec carries a 1 kHz tone at its level; frames of 20 ms.
TEST(AudioCodecTest, EveryCodecCarriesAToneAtItsLevel) {
  for (const char* name : {"opus", "PCMU", "PCMA"}) {
    auto encoder = libwebrtc::createAudioEncoder(name, 32000);
    auto decoder = libwebrtc::createAudioDecoder(name);
    ASSERT_TRUE(encoder && decoder) << name;
    const int rate = encoder->sampleRate();
    ASSERT_EQ(decoder->sampleRate(), rate);
    // 20 ms is a fiftieth of a second: 960 samples at 48000 Hz, 160 at 8000 Hz. Fifty frames make
    // one second of tone.
    const size_t frame = static_cast<size_t>(rate / 50);
    const auto tone = sineWave(1000, 8000, rate, frame * 50);
    std::vector<int16_t> decoded;
    std::vector<uint8_t> payload(1500);
    // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can last.
    std::vector<int16_t> samples(5760);
    for (size_t offset = 0; offset < tone.size(); offset += frame) {
      const size_t size = encoder->encode(&tone[offset], frame, payload.data(), payload.size());
      ASSERT_GT(size, 0u) << name;
      EXPECT_EQ(decoder->samplesIn(payload.data(), size), static_cast<int>(frame)) << name;
      const int count = decoder->decode(payload.data(), size, samples.data(), samples.size());
      ASSERT_EQ(count, static_cast<int>(frame)) << name;
      decoded.insert(decoded.end(), samples.begin(), samples.begin() + count);
    }
    // Skip the first half second, where the codec settles.
    const std::vector<int16_t> settled(decoded.begin() + rate / 2, decoded.end());
    EXPECT_NEAR(toneAmplitude(settled, 1000, rate), 8000, 1200) << name;
    // A clean tone leaves little at other frequencies; distortion or noise would raise this
    // reading.
    EXPECT_LT(toneAmplitude(settled, 1500, rate), 300) << name;
  }
  EXPECT_FALSE(libwebrtc::createAudioEncoder("G729", 8000));
  EXPECT_FALSE(libwebrtc::createAudioDecoder("telephone-event"));
}

TEST(AudioCodecTest, DecodersRefuseGarbageAndConcealGaps) {
  for (const char* name : {"opus", "PCMU"}) {
    auto decoder = libwebrtc::createAudioDecoder(name);
    // The buffer starts at 1234 so that conceal() has to overwrite it: left untouched, its level
    // would be far above the limit of 100.
    std::vector<int16_t> samples(5760, 1234);
    EXPECT_EQ(decoder->decode(nullptr, 0, samples.data(), samples.size()), -1) << name;
    EXPECT_EQ(decoder->samplesIn(nullptr, 0), -1) << name;
    decoder->conceal(samples.data(), 960);
    EXPECT_LT(test_support::rmsLevel(samples.data(), 960), 100.0) << name;
  }
  auto opus = libwebrtc::createAudioDecoder("opus");
  std::vector<int16_t> samples(5760);
  // The low two bits of the first byte select code 3, whose next byte carries the frame count,
  // zero here.
  const uint8_t bad_toc[] = {0x03, 0x00};  // code 3 with no frames
  EXPECT_EQ(opus->decode(bad_toc, sizeof(bad_toc), samples.data(), samples.size()), -1);
}

}  // namespace
