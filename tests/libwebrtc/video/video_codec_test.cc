/*
 * Runs drawn pictures through real encoders and decoders and checks size, closeness, key frames
 * and bit rate. The round-trip tests are written once and run for each encoder and decoder pair in
 * a table. A separate test holds the H264 encoder to its bit target over three seconds of
 * pictures, and the last one sorts profile ids without running a codec.
 */
#include "video/video_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "video/send_rate_controller.h"
#include "video/test_pattern.h"

namespace {

using libwebrtc::EncodedFrame;
using libwebrtc::VideoDecoder;
using libwebrtc::VideoFrameImpl;

// Holds factories and not codecs, so each test starts with fresh ones that carry no state from
// another. The table's lambdas capture nothing and therefore convert to these plain function
// pointers.
struct CodecCase {
  const char* name;
  std::unique_ptr<libwebrtc::VideoEncoder> (*encoder)();
  std::unique_ptr<VideoDecoder> (*decoder)();
};

// The mean difference of the luma planes.
double lumaError(const libwebrtc::RTCVideoFrame& a, const libwebrtc::RTCVideoFrame& b) {
  double total = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // Each picture is addressed by its own stride, since a row in memory can be longer than the
      // picture is wide. The second picture must be at least as large as the first, whose size
      // bounds the loops.
      total += std::abs(a.DataY()[y * a.StrideY() + x] - b.DataY()[y * b.StrideY() + x]);
    }
  }
  return total / (a.width() * a.height());
}

class VideoCodecRoundTripTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(VideoCodecRoundTripTest, PicturesComeBackAtTheirSizeAndClose) {
  auto encoder = GetParam().encoder();
  auto decoder = GetParam().decoder();
  ASSERT_TRUE(encoder && decoder);
  // One encoder and one decoder live through the whole loop: the pictures after the first are not
  // key frames and can be decoded only after those before them.
  for (uint32_t counter = 0; counter < 5; ++counter) {
    auto picture = libwebrtc::TestPattern::draw(320, 240, counter);
    // Steps of 66666 microseconds are about 15 pictures a second, the rate the encoders are made
    // for.
    picture->setTimestampUs(counter * 66666);
    EncodedFrame encoded;
    ASSERT_TRUE(encoder->encode(*picture, false, encoded)) << counter;
    ASSERT_FALSE(encoded.data.empty()) << counter;
    EXPECT_EQ(encoded.key, counter == 0) << "only the first, unasked";
    libwebrtc::scoped_refptr<VideoFrameImpl> decoded;
    ASSERT_EQ(decoder->decode(encoded.data.data(), encoded.data.size(), decoded),
              VideoDecoder::Result::kFrame)
        << counter;
    EXPECT_EQ(decoded->width(), 320);
    EXPECT_EQ(decoded->height(), 240);
    // At 320x240 the mean is taken over 76800 samples, so the differences must add up to less than
    // 921600.
    EXPECT_LT(lumaError(*picture, *decoded), 12.0) << counter;
  }
  // A key frame on request, and a new size restarts with one.
  EncodedFrame encoded;
  ASSERT_TRUE(encoder->encode(*libwebrtc::TestPattern::draw(320, 240, 5), true, encoded));
  EXPECT_TRUE(encoded.key);
  // No key frame is asked for here, so it is the change from 320x240 to 160x120 that must bring
  // one.
  ASSERT_TRUE(encoder->encode(*libwebrtc::TestPattern::draw(160, 120, 6), false, encoded));
  EXPECT_TRUE(encoded.key);
}

TEST_P(VideoCodecRoundTripTest, GarbageIsAnErrorNotACrash) {
  auto decoder = GetParam().decoder();
  const uint8_t garbage[] = {0, 0, 0, 1, 0x65, 0xff, 0x13, 0x37, 0x9d, 0x01, 0x2a, 0x10, 0x00};
  libwebrtc::scoped_refptr<VideoFrameImpl> decoded;
  // Anything but a frame will do, so each decoder may refuse in its own way.
  EXPECT_NE(decoder->decode(garbage, sizeof garbage, decoded), VideoDecoder::Result::kFrame);
}

// The two H264 rows share an encoder but ask for their decoders with different profile ids: 42e01f
// counts as constrained baseline and 640c1f does not, as the last test shows.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCodecRoundTripTest,
    ::testing::Values(CodecCase{"Vp8", [] { return libwebrtc::createVp8Encoder(15, 800000); },
                                [] { return libwebrtc::createVp8Decoder(); }},
                      CodecCase{"H264", [] { return libwebrtc::createH264Encoder(15, 800000); },
                                [] { return libwebrtc::createH264Decoder("42e01f"); }},
                      CodecCase{"H264ThroughAvcodec",
                                [] { return libwebrtc::createH264Encoder(15, 800000); },
                                [] { return libwebrtc::createH264Decoder("640c1f"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The H264 encoder meets its target through its quantiser, not by skipping
// pictures: the noisy pattern at 640x480 and 15 fps, coded as a channel
// codes it (aiming at the start estimate's target), comes out whole, every
// picture, at its target once told the source's 15 fps, when it starts or
// while it runs. Told 30 fps for the same pictures, it came out at about
// 78% of its target.
TEST(H264RateTest, EveryPictureIsCodedAtTheTarget) {
  struct Case {
    const char* name;
    int startFramerate;
    bool toldWhileRunning;
  };
  // Taken from a fresh controller and not written as a number, so the test follows when the start
  // estimate changes.
  const int targetBps = libwebrtc::SendRateController().encoderTargetBps();
  constexpr uint32_t kPictures = 45;  // 3 s at 15 fps
  for (const Case& c : {Case{"ToldAtTheStart", 15, false}, Case{"ToldWhileRunning", 30, true}}) {
    SCOPED_TRACE(c.name);
    auto encoder = libwebrtc::createH264Encoder(c.startFramerate, targetBps);
    ASSERT_TRUE(encoder);
    size_t bytes = 0;
    for (uint32_t counter = 0; counter < kPictures; ++counter) {
      auto picture = libwebrtc::TestPattern::draw(640, 480, counter);
      // Computed from the counter each time, so rounding does not build up: picture 44 gets
      // 2933333.
      picture->setTimestampUs(counter * 1000000 / 15);
      EncodedFrame encoded;
      ASSERT_TRUE(encoder->encode(*picture, false, encoded)) << counter;
      EXPECT_FALSE(encoded.data.empty()) << "picture " << counter << " was skipped";
      bytes += encoded.data.size();
      // Told after the first picture, when the encoder has already begun at 30 fps.
      if (c.toldWhileRunning && counter == 0) {
        encoder->setFramerate(15);
      }
    }
    // 45 pictures at 15 fps last 3 s, so the bits divided by 3 are bits per second. With a target
    // of 300000, for example, 285000 to 315000 would pass.
    EXPECT_NEAR(static_cast<double>(bytes * 8) / 3, targetBps, targetBps * 0.05);
  }
}

TEST(H264ProfileTest, ConstrainedBaselineIsToldApart) {
  struct Case {
    const char* id;
    bool constrained_baseline;
  };
  // The second pair of hex digits holds constraint flags, and which one counts depends on the
  // first pair. With 42 it is 0x40, set in e0, c0 and 40 but not in 00; with 4d the row with 0x80
  // passes and the one without fails. An id that is too short or has a digit that is not hex gives
  // false.
  for (const Case& test :
       {Case{"42e01f", true}, Case{"42c01f", true}, Case{"42401f", true}, Case{"42001f", false},
        Case{"4d801f", true}, Case{"4d001f", false}, Case{"58c01f", true}, Case{"640c1f", false},
        Case{"42e0", false}, Case{"42g01f", false}}) {
    EXPECT_EQ(libwebrtc::isConstrainedBaseline(test.id), test.constrained_baseline) << test.id;
  }
}

}  // namespace
