/*
 * Runs video capture through a real peer connection factory, from listing devices to frames
 * reaching a renderer. A test calls start() with its switches, creates a capturer from the video
 * device and hands it to preview(), which connects the source to a PatternRecorder and waits for
 * frames. The recorder is filled through OnFrame while the test polls its count. TearDown takes
 * the chain apart from the source back to the factory.
 */
#include <gtest/gtest.h>

#include <string>

#include "libwebrtc.h"
#include "peer_pair.h"
#include "video_call.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::scoped_refptr;

class VideoDeviceTest : public ::testing::Test {
 protected:
  // Capture stops first, then the renderer is detached, and the source is released before the
  // factory stops. The source is null when a test ends before preview().
  void TearDown() override {
    if (source_) {
      source_->SetState(0);
      source_->RemoveRenderer(&preview_);
      source_ = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
  }

  void start(const char* switches) {
    ASSERT_TRUE(libwebrtc::LibWebRTC::Initialize(nullptr));
    libwebrtc::RTCFactoryConfiguration configuration;
    configuration.field_trials = switches;
    // Without an audio layer the tests need no sound device.
    configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
    factory_ = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
    ASSERT_TRUE(factory_);
    ASSERT_TRUE(factory_->Initialize(RTCMediaType::kAudio));
    ASSERT_TRUE(factory_->Initialize(RTCMediaType::kVideo));
  }

  // Starts the capturer's source with a preview; true once it showed `count` frames.
  bool preview(scoped_refptr<libwebrtc::RTCVideoCapturer> capturer, size_t count) {
    source_ = factory_->CreateVideoSource(capturer, "VeltoVideo");
    if (!source_) {
      return false;
    }
    // The renderer is attached before capture starts; otherwise the first frames could be missed
    // and the counters would not begin at 0.
    source_->AddRenderer(&preview_);
    source_->SetState(1);
    return libwebrtc_test::waitUntil([&] { return preview_.count() >= count; });
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  scoped_refptr<libwebrtc::RTCVideoSource> source_;
  // The source is given a plain pointer to this member, so it must be removed from the source
  // before the fixture is destroyed.
  libwebrtc_test::PatternRecorder preview_;
};

TEST_F(VideoDeviceTest, TheTestSwitchListsOnlyTheTestPattern) {
  start("Velto-VideoTestPattern/Enabled/");
  auto device = factory_->GetVideoDevice();
  ASSERT_EQ(device->NumberOfDevices(), 1u);
  // Eight bytes hold seven characters and the terminator.
  char name[8];
  char id[64];
  // Starts out non-empty, so the empty string expected later proves that the call wrote to it.
  char product[4] = "x";
  ASSERT_EQ(device->GetDeviceName(0, name, sizeof name, id, sizeof id, product, sizeof product), 0);
  EXPECT_STREQ(name, "Velto t");  // cut to the buffer
  EXPECT_STREQ(id, "velto-test-pattern");
  EXPECT_STREQ(product, "");
  EXPECT_EQ(device->GetDeviceName(1, name, sizeof name, id, sizeof id), -1);
  EXPECT_EQ(device->GetDeviceName(0, name, 0, id, sizeof id), -1);
  // Each refusal has one bad argument: an index past the only device, a rotation that is no
  // quarter turn, and a width of zero.
  EXPECT_FALSE(device->Create("", 1, 320, 240, 15, 0));
  EXPECT_FALSE(device->Create("", 0, 320, 240, 15, 45));
  EXPECT_FALSE(device->Create("", 0, 0, 240, 15, 0));
  auto capturer = device->Create("", 0, 320, 240, 30, 0);
  ASSERT_TRUE(capturer);
  EXPECT_FALSE(capturer->CaptureStarted());
  ASSERT_TRUE(preview(capturer, 10));
  EXPECT_TRUE(capturer->CaptureStarted());
  EXPECT_EQ(source_->State(), 1);
  // This is a copy taken under the recorder's lock, so frames still arriving do not change it.
  // Counter and index agree only if no frame was dropped, repeated or reordered.
  const auto frames = preview_.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].counter, i) << "every frame, counted from 0";
    EXPECT_EQ(frames[i].width, 320);
  }
}

TEST_F(VideoDeviceTest, AnImageIsShownInsteadOfTheCameraAtTheAskedSize) {
  start("");
  auto device = factory_->GetVideoDevice();
  const std::string still = std::string(VELTO_TEST_DATA_DIR) + "/video/still.jpg";
  auto capturer = device->Create(still, 0, 128, 96, 15, 90);
  ASSERT_TRUE(capturer);
  ASSERT_TRUE(preview(capturer, 3));
  const auto frame = preview_.frames().back();
  EXPECT_EQ(frame.width, 96);  // turned upright
  EXPECT_EQ(frame.height, 128);
  // A bad image path must fail when there is no camera; with one present the outcome is not
  // checked.
  if (device->NumberOfDevices() == 0) {
    EXPECT_FALSE(device->Create("/nonexistent.png", 0, 128, 96, 15, 0));
  }
}

TEST_F(VideoDeviceTest, TheH264ParametersAreWhatTheEngineCodes) {
  start("");
  libwebrtc::string profiles;
  libwebrtc::string mode;
  factory_->GetSupportedH264Parameters(profiles, mode);
  // All three profiles end in 1f, which is level 3.1. Mode 1 permits the aggregated and fragmented
  // packets that packetizeVideo produces.
  EXPECT_EQ(profiles.std_string(), "42e01f,4d001f,640c1f");
  EXPECT_EQ(mode.std_string(), "1");
}

}  // namespace
