// The sound events the host hears through the exported functions, with a
// private PulseAudio server as the sound card: a file or recording that
// cannot work gives one "failed" player state and a log line, the VU meter
// follows the microphone, and a burst of device changes is reported once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interop/AudioHost.h"
#include "support/ChildProcess.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

constexpr double kEventsPeerHz = 1500;
constexpr double kEventsMicrophoneHz = 700;
// The player's wait for a failure that is not coming.
constexpr int kNoMoreEventMs = 500;

class SoundEventsTest : public ::testing::Test {
 protected:
  void startCall(const ModuleHost::Configure& configure = nullptr) {
    sound = std::make_unique<SoundHost>(configure);
    if (!sound->whyNot().empty()) {
      GTEST_SKIP() << "no sound card: " << sound->whyNot();
    }
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(sound->addAccount(peer));
    callId = sound->callConnected(peer);
    ASSERT_NE(callId, 0u) << "the call was not established";
  }

  std::string path(const std::string& name) const { return sound->host().dir() + "/" + name; }

  // Waits for the failed state of id and a moment more; the states it had.
  std::vector<std::string> statesAfterFailure(uint32_t id) {
    EXPECT_TRUE(sound->waitForPlayer(id, VELTO_PLAYER_FAILED));
    std::this_thread::sleep_for(std::chrono::milliseconds(kNoMoreEventMs));
    return sound->playerStates(id);
  }

  BaresipPeer peer{tonePeer(kEventsPeerHz)};
  std::unique_ptr<SoundHost> sound;
  uint32_t callId = 0;
};

// An MP3 whose Info tag promises more than it holds.
std::string truncatedMp3(const std::string& dir) {
  const std::string wav = dir + "/long.wav";
  const std::string mp3 = dir + "/truncated.mp3";
  test_support::writeToneWav(wav, 1000, kToneAmplitude, 48000, 2000);
  test_support::runForOutput({"lame", "--quiet", "-b", "64", wav, mp3});
  std::filesystem::resize_file(mp3, std::filesystem::file_size(mp3) / 2);
  return mp3;
}

TEST_F(SoundEventsTest, AFileThatCannotPlayFailsOnceWithALogLine) {
  ASSERT_NO_FATAL_FAILURE(startCall());
  const std::string notAudio = path("notes.mp3");
  std::ofstream(notAudio) << "These are no sounds, only words.\n";
  const std::pair<std::string, std::string> files[] = {
      {notAudio, "neither a WAVE nor an MP3 file"},
      {truncatedMp3(sound->host().dir()), "cut-off MP3 file"},
  };
  for (const auto& [file, why] : files) {
    uint32_t playerId = 0;
    ASSERT_EQ(Call_PlayFile(sound->module(), callId, file.c_str(), 0, &playerId), 0) << file;
    EXPECT_EQ(statesAfterFailure(playerId), std::vector<std::string>{"2"}) << file;
    EXPECT_EQ(sound->host().logCount("AudioPlayer " + std::to_string(playerId) + " failed: " + why),
              1u)
        << file;
  }
}

// A recording that cannot be written fails under the call's id; the call
// goes on.
TEST_F(SoundEventsTest, AnUnwritableRecordingFailsOnceUnderTheCall) {
  ASSERT_NO_FATAL_FAILURE(startCall());
  const std::string unwritable = path("no-such-folder/call.wav");
  ASSERT_EQ(Call_RecordFile(sound->module(), callId, unwritable.c_str()), 0);
  EXPECT_EQ(statesAfterFailure(callId), std::vector<std::string>{"2"});
  EXPECT_EQ(sound->host().logCount("AudioPlayer recording of call " + std::to_string(callId)), 1u);
  EXPECT_EQ(sound->events().countCall("terminated", callId), 0u);
}

// The microphone's level (after the gain control) rises with its tone and
// falls back without it; the speaker's follows the far side's tone. Without
// the tone the microphone is judged by its median level: on a loaded
// machine a click in the far side's sound (a late packet concealed) can
// leak through the echo canceller for a reading or two.
TEST_F(SoundEventsTest, TheVuMeterFollowsTheMicrophone) {
  ASSERT_NO_FATAL_FAILURE(startCall([](IniData* ini) { Ini_SetVUmeterEnabled(ini, 1); }));
  test_support::PulseAudioServer& card = sound->sound();
  struct Levels {
    std::vector<int32_t> microphone;
    int32_t loudestSpeaker = 0;
  };
  // What the pipe still held of the earlier feed plays first.
  const auto overASecond = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AudioEvents::instance().takeLevels();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Levels levels;
    for (const auto& [microphone, speaker] : AudioEvents::instance().takeLevels()) {
      levels.microphone.push_back(microphone);
      levels.loudestSpeaker = std::max(levels.loudestSpeaker, speaker);
    }
    EXPECT_GE(levels.microphone.size(), 5u) << "a level every 100 ms";
    std::sort(levels.microphone.begin(), levels.microphone.end());
    return levels;
  };
  card.feedMicrophone(toneBursts(kEventsMicrophoneHz));
  const Levels withTone = overASecond();
  card.feedMicrophone([](uint64_t) { return int16_t{0}; });
  const Levels silent = overASecond();
  card.stopFeeding();
  ASSERT_FALSE(withTone.microphone.empty());
  ASSERT_FALSE(silent.microphone.empty());
  EXPECT_GT(withTone.microphone.back(), kMicrophoneHeard);
  EXPECT_LT(silent.microphone[silent.microphone.size() / 2], kSilent);
  EXPECT_GT(withTone.loudestSpeaker, kHeard);
  EXPECT_GT(silent.loudestSpeaker, kHeard);
}

// Two microphones leave with one command, each with a notice of its own:
// the host hears one change, after which the list holds the first
// microphone alone.
TEST(SoundDevicesTest, ABurstOfDeviceChangesIsReportedOnce) {
  SoundHost sound;
  if (!sound.whyNot().empty()) {
    GTEST_SKIP() << "no sound card: " << sound.whyNot();
  }
  test_support::PulseAudioServer& card = sound.sound();
  for (const char* name : {"headset_mic", "camera_mic"}) {
    card.pactl(std::string("load-module module-null-source source_name=") + name);
  }
  // The list follows the server's notices (bounded by five seconds).
  const auto recordingDevicesBecome = [&](int32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t listed = -1;
    while (Dvc_GetRecordingDevices(sound.module(), &listed) == 0 && listed != count &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return listed == count;
  };
  EXPECT_TRUE(recordingDevicesBecome(3));
  // The burst settles 200 ms after its last notice; a second more shows no
  // other report follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const size_t before = AudioEvents::instance().devicesChanged().size();
  const size_t noticesBefore = sound.host().logCount("OnAudioDevicesChanged");
  card.pactl("unload-module module-null-source");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(AudioEvents::instance().devicesChanged().size(), before + 1);
  EXPECT_EQ(sound.host().logCount("OnAudioDevicesChanged"), noticesBefore + 2) << "two notices";
  EXPECT_TRUE(recordingDevicesBecome(1));
  char name[64];
  char id[64];
  ASSERT_EQ(Dvc_GetRecordingDevice(sound.module(), 0, name, sizeof name, id, sizeof id), 0);
  EXPECT_TRUE(Dvc_IsSelected(sound.module(), id));
}

}  // namespace
}  // namespace velto_test
