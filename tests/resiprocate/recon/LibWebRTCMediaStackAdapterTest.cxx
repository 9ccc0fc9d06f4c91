// The media back end over the WebRTC library stand-in: start-up and
// shut-down, the library's log lines, video capture parameters, playout.
// The stand-in here has no camera; its refusal names the parameters a
// capturer was asked for (and an image path it could not open), which is
// how these tests read them.

#include "recon/LibWebRTCMediaStackAdapter.hxx"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "libwebrtc.h"
#include "resiprocate/recon/UserAgentHarness.hxx"
#include "resiprocate/rutil/LogCapture.hxx"

namespace recon {
namespace {

using resip::test::LogCapture;

// The library logs on its own thread: true once a line holding part came.
bool logged(const LogCapture& log, const std::string& part) {
  // The deadline is computed once from the steady clock, so the whole wait is bounded at five
  // seconds however many polls it takes, and a change of the wall clock cannot stretch or cut it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The log is looked at before the clock, so a line that is already there returns at once without
  // a sleep.
  while (!log.contains(part)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Gives each test an initialized adapter over a recording manager and shuts it down afterwards.
// Tests that look at the start or the end of that life use plain TEST with an adapter of their own
// instead.
class LibWebRTCMediaStackAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MediaInitSettings settings;
    settings.logLevel = resip::Log::Info;
    settings.applicationName = "Test";
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown, so shutdown
    // must also cope with an adapter whose initialize returned false.
    ASSERT_TRUE(mAdapter.initialize(settings));
  }
  void TearDown() override { mAdapter.shutdown(); }

  // The capture parameters the next capturer is asked for, as the library
  // logs them ("No camera N for WxH@fps, rotation R"), and the still image
  // it tried first (none when image is empty).
  bool capturerAsked(const std::string& parameters, const std::string& image = "") {
    // The capture has to exist before the source is asked for, or the lines of that attempt would
    // be missed. Each call opens its own capture.
    LogCapture log(resip::Log::Debug);
    EXPECT_FALSE(mAdapter.acquireVideoSource());
    // Waiting for the parameters line first matters: the image is tried before the camera, so once
    // this line is in, the image checks below can look at the log without waiting themselves.
    const bool asked = logged(log, parameters);
    if (image.empty()) {
      EXPECT_FALSE(log.contains("No image to show"));
    } else {
      EXPECT_TRUE(log.contains("No image to show: cannot open " + image));
    }
    return asked;
  }

  // The manager is declared before the adapter because the adapter is constructed from it; members
  // are destroyed in reverse order, so the manager also outlives the adapter.
  test::RecordingConversationManager mManager;
  LibWebRTCMediaStackAdapter mAdapter{mManager};
};

TEST_F(LibWebRTCMediaStackAdapterTest, InitializeTakesTheLibrarysObjects) {
  EXPECT_TRUE(libwebrtc::LibWebRTC::IsInitialized());
  EXPECT_TRUE(mAdapter.factory());
  EXPECT_TRUE(mAdapter.audioPlayer());
  EXPECT_TRUE(mAdapter.audioDevice());
  EXPECT_TRUE(mAdapter.videoDevice());
  EXPECT_EQ(mAdapter.h264ProfileLevelIds(), "42e01f,4d001f,640c1f");
  EXPECT_EQ(mAdapter.h264PacketizationMode(), "1");
  // The label prefix is the application name that SetUp put into the settings.
  EXPECT_EQ(mAdapter.labelPrefix(), "Test");
  // 600 is the bitrate before anyone sets one; the later tests expect the same number whenever a
  // bitrate was refused or left alone.
  EXPECT_EQ(mAdapter.videoBitrateKbps(), 600);
}

TEST(LibWebRTCMediaStackAdapterLifecycle, ShutdownReleasesEverythingAndTerminates) {
  test::RecordingConversationManager manager;
  LibWebRTCMediaStackAdapter adapter(manager);
  // Opened before initialize because the H264 line checked below is logged during that call.
  LogCapture log(resip::Log::Info);
  MediaInitSettings settings;
  settings.aes128Sha32Enabled = true;
  settings.vuMeterEnabled = true;
  ASSERT_TRUE(adapter.initialize(settings));
  EXPECT_TRUE(log.contains("Supported H264 profLevel:42e01f,4d001f,640c1f packetization:1"));
  EXPECT_TRUE(adapter.aes128Sha32Enabled());
  EXPECT_TRUE(adapter.vuMeterEnabled());
  adapter.shutdown();
  EXPECT_FALSE(adapter.factory());
  EXPECT_FALSE(adapter.audioPlayer());
  EXPECT_FALSE(adapter.audioDevice());
  EXPECT_FALSE(adapter.videoDevice());
  // This asks the library itself rather than the adapter: dropping the adapter's objects is not
  // enough, the library must have been terminated too.
  EXPECT_FALSE(libwebrtc::LibWebRTC::IsInitialized());
  EXPECT_TRUE(log.contains("shutdown"));
}

// Here initialize is never called, so each call has to manage without a factory, player or device.
// playAudio has no result to check; it passes by returning.
TEST(LibWebRTCMediaStackAdapterLifecycle, ShutdownWithoutLibraryObjectsIsSafe) {
  test::RecordingConversationManager manager;
  LibWebRTCMediaStackAdapter adapter(manager);
  adapter.shutdown();
  EXPECT_FALSE(adapter.factory());
  EXPECT_FALSE(adapter.acquireVideoSource());
  adapter.playAudio(300, 0, "", 1, 10);
  adapter.initAndStartPlayout();
  // The flag is true although there is no audio device, so it tells what was requested and not
  // what a device is doing.
  EXPECT_TRUE(adapter.isPlayoutStarted());
}

TEST_F(LibWebRTCMediaStackAdapterTest, LibraryLinesLoseTheirLastCharacter) {
  LogCapture log(resip::Log::Debug);
  // The last character goes whatever it is: "a line\n" becomes "a line", while "no line end"
  // becomes "no line en". The empty text has no character to lose and only has to get through the
  // call.
  const libwebrtc::string texts[] = {"a line\n", "no line end", ""};
  for (const auto& text : texts) {
    LibWebRTCMediaStackAdapter::forwardWrapperLog(libwebrtc::RTCLoggingSeverity::kWarning, text);
  }
  EXPECT_TRUE(log.contains("a line"));
  EXPECT_FALSE(log.contains("a line\n"));
  EXPECT_TRUE(log.contains("no line en"));
  EXPECT_FALSE(log.contains("no line end"));
}

TEST_F(LibWebRTCMediaStackAdapterTest, NoCameraNoSource) {
  LogCapture log(resip::Log::Info);
  EXPECT_FALSE(mAdapter.acquireVideoSource());
  EXPECT_TRUE(log.contains("Video devices:0 noCamImgPath:"));
  EXPECT_TRUE(log.contains("Can't access local camera"));
}

TEST_F(LibWebRTCMediaStackAdapterTest, CaptureParametersDefaults) {
  EXPECT_TRUE(capturerAsked("No camera 0 for 640x480@15, rotation 0"));
}

// One call of setVideoParams and what must hold after it. The bitrate has a field of its own
// because the capturer's log line does not show it.
struct VideoParamsCase {
  const char* name;
  int index, width, height, framerate, bitrate;
  const char* path;
  int rotation;
  const char* asked;  // what the next capturer is asked for
  const char* image;  // the still image it tries first
  int bitrateAfter;
};

class SetVideoParams : public LibWebRTCMediaStackAdapterTest,
                       public ::testing::WithParamInterface<VideoParamsCase> {};

TEST_P(SetVideoParams, StoresValuesInRangeOnly) {
  const VideoParamsCase& c = GetParam();
  // The path is passed as text even when it is empty, so a row with "" sets an empty path; it does
  // not leave the path out as std::nullopt would.
  mAdapter.setVideoParams(c.index, c.width, c.height, c.framerate, c.bitrate, c.path, c.rotation);
  EXPECT_TRUE(capturerAsked(c.asked, c.image));
  EXPECT_EQ(mAdapter.videoBitrateKbps(), c.bitrateAfter);
}

// The first row sits on the limits and is taken whole: width 1920, height 120, 30 frames, bitrate
// 1, rotation 270. One step beyond is refused: width 1921, height 119, 31 frames, bitrate 0. Width
// and height stand or fall together, so 800x119 leaves 640x480, yet 800 with -1 gives 800x480.
// Rotation 45 is refused while 90 is taken.
INSTANTIATE_TEST_SUITE_P(
    Values, SetVideoParams,
    ::testing::Values(VideoParamsCase{"EdgesOfTheRanges", 2, 1920, 120, 30, 1, "img", 270,
                                      "No camera 2 for 1920x120@30, rotation 270", "img", 1},
                      VideoParamsCase{"WidthOutOfRangeKeepsBoth", -1, 1921, 480, 31, 0, "", 90,
                                      "No camera 0 for 640x480@15, rotation 90", "", 600},
                      VideoParamsCase{"HeightOutOfRangeKeepsBoth", -1, 800, 119, 0, -1, "", 45,
                                      "No camera 0 for 640x480@15, rotation 0", "", 600},
                      VideoParamsCase{"AllKept", -1, -1, -1, -1, -1, "", -1,
                                      "No camera 0 for 640x480@15, rotation 0", "", 600},
                      VideoParamsCase{"WidthAloneKeepsTheHeight", -1, 800, -1, -1, -1, "", -1,
                                      "No camera 0 for 800x480@15, rotation 0", "", 600}),
    [](const auto& info) { return std::string(info.param.name); });

// A device chosen later keeps the image and the rotation set before; an
// empty path (not a missing one) drops the image.
TEST_F(LibWebRTCMediaStackAdapterTest, KeepAllKeepsPathAndRotation) {
  mAdapter.setVideoParams(1, 1280, 720, 25, 900, "img", 90);
  // Only the camera index changes here: -1 keeps a number and std::nullopt keeps the path.
  mAdapter.setVideoParams(2, -1, -1, -1, -1, std::nullopt, -1);
  EXPECT_TRUE(capturerAsked("No camera 2 for 1280x720@25, rotation 90", "img"));
  EXPECT_EQ(mAdapter.videoBitrateKbps(), 900);
  mAdapter.setVideoParams(-1, -1, -1, -1, -1, "", -1);
  // Without an image argument capturerAsked also demands that no image was tried, which is what
  // shows that the empty path took effect.
  EXPECT_TRUE(capturerAsked("No camera 2 for 1280x720@25, rotation 90"));
}

TEST_F(LibWebRTCMediaStackAdapterTest, ReopenIndexWithoutCaptureChangesNothing) {
  // The other arguments are the valid ones that the test above stores, so it is the index 777 that
  // makes the whole call drop them, bitrate included.
  mAdapter.setVideoParams(777, 1280, 720, 25, 900, "img", 90);
  EXPECT_TRUE(capturerAsked("No camera 0 for 640x480@15, rotation 0"));
  EXPECT_EQ(mAdapter.videoBitrateKbps(), 600);
}

TEST_F(LibWebRTCMediaStackAdapterTest, PlayoutFollowsTheLastRequest) {
  mAdapter.initAndStartPlayout();
  // The second start must not pile up: the single switchToCall with false below is enough to
  // silence the device.
  mAdapter.initAndStartPlayout();
  EXPECT_TRUE(mAdapter.isPlayoutStarted());
  // The adapter's flag and the device's own state are checked separately, since the test without
  // library objects shows that the flag can be true with no device at all.
  EXPECT_TRUE(mAdapter.audioDevice()->Playing());
  mAdapter.switchToCall(201, false);
  EXPECT_FALSE(mAdapter.isPlayoutStarted());
  EXPECT_FALSE(mAdapter.audioDevice()->Playing());
  mAdapter.switchToCall(201, true);
  EXPECT_TRUE(mAdapter.audioDevice()->Playing());
  mAdapter.stopPlayout();
  EXPECT_FALSE(mAdapter.audioDevice()->Playing());
}

// Player notices reach the manager through the SIP processing thread;
// those of the internal tones (ids 21 to 23) do not.
TEST(LibWebRTCMediaStackAdapterPlayers, StatesReachTheManagerExceptInternalTones) {
  test::UserAgentHarness harness;
  harness.start();
  LibWebRTCMediaStackAdapter adapter(harness.manager());
  ASSERT_TRUE(adapter.initialize(MediaInitSettings()));
  LogCapture log(resip::Log::Info);
  // The internal tone is started first, so any notice of it has the whole test to turn up.
  adapter.playInternalTone(0, ConversationManager::kDialTonePlayerId, "");
  adapter.playAudio(300, 0, "", 5, 60);
  adapter.playAudio(301, 0, "/nonexistent/velto.wav", 0, 0);
  test::Record record;
  EXPECT_TRUE(harness.manager().waitFor("onPlayerState", 300, 5000, 1, &record));
  EXPECT_EQ(record.code, ConversationManager::PlayerStarted);
  // The fourth argument asks for the second notice of the same player; with 1 the wait would be
  // met by the PlayerStarted notice again.
  EXPECT_TRUE(harness.manager().waitFor("onPlayerState", 300, 5000, 2, &record));
  EXPECT_EQ(record.code, ConversationManager::PlayerStopped);
  EXPECT_TRUE(harness.manager().waitFor("onPlayerState", 301, 5000, 1, &record));
  EXPECT_EQ(record.code, ConversationManager::PlayerFailed);
  EXPECT_TRUE(log.contains("AudioPlay::Failed playerId:301"));
  adapter.stopPlayback(ConversationManager::kDialTonePlayerId);
  // That something does not arrive cannot be waited for. Player 302 starts after the tone was
  // stopped and is followed to its second notice, which gives a stray notice of the tone time to
  // show before the count is taken.
  adapter.playAudio(302, 0, "", 5, 20);
  EXPECT_TRUE(harness.manager().waitFor("onPlayerState", 302, 5000, 2));
  EXPECT_EQ(harness.manager().count("onPlayerState", ConversationManager::kDialTonePlayerId), 0u);
  EXPECT_FALSE(log.contains("playerId:21"));
  // The adapter goes first, while the thread that carries its notices is still running.
  adapter.shutdown();
  harness.stop();
}

}  // namespace
}  // namespace recon
