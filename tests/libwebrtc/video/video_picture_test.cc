/*
 * Checks where pictures come from before they are encoded: the drawn test pattern, image files and
 * V4L2 cameras, along with the switches that select the pattern and packet dropping. Pictures are
 * judged by single luma samples, and refusals by the text left in an error string. The tests share
 * no state and need no camera.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "video/image_file.h"
#include "video/test_pattern.h"
#include "video/v4l2_camera.h"
#include "video/video_settings.h"

namespace {

using libwebrtc::VideoFrameImpl;

// Rows are found through the stride, which may exceed the width. Nothing checks the coordinates,
// so they must lie inside the frame.
int lumaAt(const VideoFrameImpl& frame, int x, int y) {
  return frame.DataY()[y * frame.StrideY() + x];
}

TEST(TestPatternTest, QuadrantsAndTheCounterAreWhereTheyAreDocumented) {
  auto frame = libwebrtc::TestPattern::draw(320, 240, 0xa5c3);
  ASSERT_TRUE(frame);
  // Video-range luma of red, green, blue and white.
  EXPECT_EQ(lumaAt(*frame, 80, 90), 81);
  EXPECT_EQ(lumaAt(*frame, 240, 90), 145);
  EXPECT_EQ(lumaAt(*frame, 80, 180), 41);
  EXPECT_EQ(lumaAt(*frame, 240, 180), 235);
  uint32_t counter = 0;
  for (int bit = 0; bit < libwebrtc::TestPattern::kCounterBits; ++bit) {
    // Each bit fills a cell 20 pixels wide and is read at its middle, highest bit first: 0xa5c3
    // starts with 1 at x 10 and 0 at x 30.
    counter = (counter << 1) | (lumaAt(*frame, bit * 20 + 10, 15) > 128 ? 1 : 0);
  }
  EXPECT_EQ(counter, 0xa5c3u);
  // The band of noise below the counter changes with every frame.
  auto next = libwebrtc::TestPattern::draw(320, 240, 0xa5c4);
  int differing = 0;
  for (int x = 0; x < 320; ++x) {
    differing += lumaAt(*frame, x, 35) != lumaAt(*next, x, 35) ? 1 : 0;
  }
  // Noise values can agree by chance, so 300 of the 320 columns are enough.
  EXPECT_GT(differing, 300);
}

TEST(ImageFileTest, JpegAndPngAreReadAndFitted) {
  for (const char* name : {"still.jpg", "still.png"}) {
    std::string error;
    auto frame = libwebrtc::loadImageFile(std::string(VELTO_TEST_DATA_DIR) + "/video/" + name, 32,
                                          24, error);
    ASSERT_TRUE(frame) << name << ": " << error;
    EXPECT_EQ(frame->width(), 32);
    EXPECT_EQ(frame->height(), 24);
    // Left (R 200) is brighter than right (R 30); bottom (G 180) than top (G 40).
    EXPECT_GT(lumaAt(*frame, 4, 4), lumaAt(*frame, 28, 4)) << name;
    EXPECT_GT(lumaAt(*frame, 4, 20), lumaAt(*frame, 4, 4)) << name;
  }
}

TEST(ImageFileTest, OtherFilesAreRefusedWithTheReason) {
  const std::string data = std::string(VELTO_TEST_DATA_DIR);
  // The process ID keeps test runs going on at the same time from sharing the file.
  const std::string cut = "/tmp/velto_video_cut_" + std::to_string(getpid()) + ".png";
  {
    std::ifstream whole(data + "/video/still.png", std::ios::binary);
    // The PNG signature and header chunk take 33 bytes, so 60 keep the file recognisable as a PNG
    // and make it fail in decoding.
    std::vector<char> bytes(60);
    whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), whole.gcount());
  }
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& test : {Case{"/nonexistent/still.png", "cannot open"},
                           Case{data + "/sdp/baresip-answer-audio.sdp", "neither a JPEG nor a PNG"},
                           Case{cut, "cannot decode"}}) {
    std::string error;
    EXPECT_FALSE(libwebrtc::loadImageFile(test.path, 32, 24, error)) << test.path;
    EXPECT_NE(error.find(test.reason), std::string::npos) << error;
  }
  std::remove(cut.c_str());
}

TEST(V4l2CameraTest, WhatIsNoCameraDoesNotOpen) {
  libwebrtc::V4l2Camera camera;
  std::string error;
  EXPECT_FALSE(camera.open("/nonexistent/video0", 640, 480, 15, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // This path can be opened but is no capture device, so the refusal comes after the open. The
  // camera must then count as closed, and reading must yield no frame.
  EXPECT_FALSE(camera.open("/dev/null", 640, 480, 15, error));
  EXPECT_FALSE(camera.isOpen());
  EXPECT_FALSE(camera.read(10));
  // Without a camera the list may be empty and the loop checks nothing.
  for (const auto& device : libwebrtc::V4l2Camera::list()) {
    EXPECT_EQ(device.path.rfind("/dev/video", 0), 0u);
    EXPECT_FALSE(device.unique_id.empty());
  }
}

TEST(VideoSettingsTest, TheSwitchesAreReadFromTheFeatureSwitches) {
  using libwebrtc::VideoSettings;
  EXPECT_FALSE(VideoSettings::fromFieldTrials("").test_pattern);
  // Names and values alternate between slashes, and unrelated switches may stand before or between
  // the wanted ones.
  const auto both = VideoSettings::fromFieldTrials(
      "Velto-MediaAddresses/127.0.0.1/Velto-VideoTestPattern/Enabled/Velto-VideoDropPacket/40/");
  EXPECT_TRUE(both.test_pattern);
  EXPECT_EQ(both.drop_packet, 40);
  EXPECT_FALSE(VideoSettings::fromFieldTrials("Velto-VideoTestPattern/Disabled/").test_pattern);
  // A switch name must match as a whole; ending in the right text is not enough.
  EXPECT_FALSE(VideoSettings::fromFieldTrials("X-Velto-VideoTestPattern/Enabled/").test_pattern);
}

}  // namespace
