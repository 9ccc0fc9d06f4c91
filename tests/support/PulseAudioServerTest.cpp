/*
 * Runs real PulseAudio clients against the private server in both directions, playing to the
 * speaker and recording from the microphone, then checks that stopping cleans up. Each test gets a
 * fresh server from SetUp, and is skipped when none can start. The clients find it through
 * environment variables that start() sets, so they must run while it is up.
 */
#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ToneWav.h"

namespace test_support {
namespace {

class PulseAudioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    if (!mServer.start(whyNot)) {
      GTEST_SKIP() << "No PulseAudio here: " << whyNot;
    }
  }

  ~PulseAudioServerTest() override { std::remove(mWav.c_str()); }

  PulseAudioServer mServer;
  const std::string mWav = "/tmp/velto_pulse_test_" + std::to_string(getpid()) + ".wav";
};

// What a client plays on the speaker is read back from its monitor.
TEST_F(PulseAudioServerTest, TheSpeakerGivesBackWhatAClientPlays) {
  ASSERT_TRUE(writeToneWav(mWav, 1000, 8000, PulseAudioServer::kRate, 500));
  ASSERT_TRUE(mServer.recordSpeaker());
  runForOutput({"paplay", mWav}, 5000);
  // Counted once paplay has ended: 48000 / 5 = 9600 more samples, 200 ms, give the end of the tone
  // time to pass through the monitor into the file.
  const size_t wanted = mServer.speakerSamples().size() + PulseAudioServer::kRate / 5;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mServer.speakerSamples().size() < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const ToneFinding tone = findTone(mServer.speakerSamples(), PulseAudioServer::kRate, 1000);
  EXPECT_GT(tone.presentFraction, 0.0);
  EXPECT_NEAR(tone.levelDbfs, dbfs(8000), 0.5);
}

// A client recording the microphone gets the samples fed into it.
TEST_F(PulseAudioServerTest, AClientRecordsWhatIsFedIntoTheMicrophone) {
  // 960 samples last 20 ms and hold 14 whole periods of 700 Hz, so wrapping from sample 959 to 0
  // makes no jump in the wave.
  const std::vector<int16_t> tone = sineWave(700, 8000, PulseAudioServer::kRate, 960);
  // The feeder thread reads tone by reference until stopFeeding() joins it, so tone must outlive
  // the feeding.
  mServer.feedMicrophone([&tone](uint64_t n) { return tone[n % tone.size()]; });
  const std::string raw = runForOutput({"timeout", "1", "parec", "-d", "mic", "--raw",
                                        "--format=s16le", "--rate=48000", "--channels=1"},
                                       5000);
  mServer.stopFeeding();
  std::vector<int16_t> heard(raw.size() / 2);
  std::memcpy(heard.data(), raw.data(), heard.size() * 2);
  const ToneFinding found = findTone(heard, PulseAudioServer::kRate, 700);
  EXPECT_GT(found.presentFraction, 0.5);
  EXPECT_NEAR(found.levelDbfs, dbfs(8000), 0.5);
}

// Once stopped, nothing of the server is left and no client is pointed at it.
TEST_F(PulseAudioServerTest, StopLeavesNothingBehind) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
  // Copied into a string, since stop() unsets the variable.
  const std::string server = std::getenv("PULSE_SERVER");  // unix:FOLDER/run/native
  // For unix:/tmp/velto_pulse_7_1/run/native the suffix is found at 25, so 20 characters after the
  // prefix of 5 are the folder.
  const std::string folder = server.substr(5, server.find("/run/native") - 5);
  ASSERT_TRUE(std::filesystem::exists(folder));
  mServer.stop();
  EXPECT_FALSE(std::filesystem::exists(folder));
  for (const char* variable : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE"}) {
    EXPECT_EQ(std::getenv(variable), nullptr) << variable;
  }
  EXPECT_EQ(runForOutput({"pactl", "info"}, 5000), "");
}

}  // namespace
}  // namespace test_support
