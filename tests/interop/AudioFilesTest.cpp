// Sound through the exported functions, with a private PulseAudio server as
// the sound card and baresip on the far side: a file played into a call
// (MP3, and WAVE, which the player tells apart by its first bytes) reaches
// baresip once or looped, with its player events; a stereo recording keeps
// each side of the call on its own channel; the microphone reaches the far
// side and the far side the speaker.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interop/AudioHost.h"
#include "support/ChildProcess.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

constexpr double kPeerHz = 1500;
constexpr double kFileHz = 1000;
constexpr double kMicrophoneHz = 700;
// The file's length; a looped file plays it again and again.
constexpr int kFileMs = 600;

// The module on the sound card, one baresip peer sending kPeerHz, and their
// call.
class SoundCallTest : public ::testing::Test {
 protected:
  void SetUp() override { startCall(nullptr); }

  void startCall(const ModuleHost::Configure& configure) {
    sound = std::make_unique<SoundHost>(configure);
    if (!sound->whyNot().empty()) {
      GTEST_SKIP() << "no sound card: " << sound->whyNot();
    }
    ASSERT_EQ(sound->host().initResult(), 0);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(sound->addAccount(peer));
    callId = sound->callConnected(peer);
    ASSERT_NE(callId, 0u) << "the call was not established";
  }

  // What baresip heard once it heard `seconds` more.
  std::vector<int16_t> peerHears(double seconds) {
    return listenMore(peer.recordingPath(), seconds, peerRate);
  }

  std::string path(const std::string& name) const { return sound->host().dir() + "/" + name; }

  BaresipPeer peer{tonePeer(kPeerHz)};
  std::unique_ptr<SoundHost> sound;
  uint32_t callId = 0;
  int peerRate = 0;
};

struct FileCase {
  const char* name;
  bool mp3;
  bool loop;
};

class FilePlayerTest : public SoundCallTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  // The tone file: MP3 through lame, or WAVE under a name ending in ".mp3",
  // the only names Call_PlayFile takes.
  std::string toneFile() {
    const std::string wav = path("tone.wav");
    EXPECT_TRUE(test_support::writeToneWav(wav, kFileHz, kToneAmplitude, 48000, kFileMs));
    const std::string played = path(GetParam().mp3 ? "tone.mp3" : "tone.wav.mp3");
    if (GetParam().mp3) {
      test_support::runForOutput({"lame", "--quiet", "-b", "64", wav, played});
    } else {
      std::filesystem::rename(wav, played);
    }
    return played;
  }
};

TEST_P(FilePlayerTest, ReachesTheFarSide) {
  const FileCase& c = GetParam();
  uint32_t playerId = 0;
  ASSERT_EQ(Call_PlayFile(sound->module(), callId, toneFile().c_str(), c.loop, &playerId), 0);
  ASSERT_TRUE(sound->waitForPlayer(playerId, VELTO_PLAYER_STARTED));
  if (c.loop) {
    // Twice the file's length and more: still playing.
    const std::vector<int16_t> heard = peerHears(3.0 * kFileMs / 1000);
    EXPECT_GT(level(lastSeconds(heard, peerRate, 0.4), peerRate, kFileHz), kHeard);
    EXPECT_EQ(sound->playerStates(playerId), std::vector<std::string>{"0"});
    ASSERT_EQ(Call_StopPlayFile(sound->module(), playerId), 0);
  }
  ASSERT_TRUE(sound->waitForPlayer(playerId, VELTO_PLAYER_STOPPED));
  const std::vector<int16_t> heard = peerHears(0.5);
  EXPECT_GT(level(heard, peerRate, kFileHz), kHeard) << "baresip heard the file";
  EXPECT_LT(average(lastSeconds(heard, peerRate, 0.3), peerRate, kFileHz), kSilent)
      << "the file still plays after its end";
  EXPECT_EQ(sound->playerStates(playerId), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Call_Bye(sound->module(), callId), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FilePlayerTest,
                         ::testing::Values(FileCase{"Mp3Once", true, false},
                                           FileCase{"Mp3Looped", true, true},
                                           FileCase{"WavOnce", false, false},
                                           FileCase{"WavLooped", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second file into the same call stops the first one.
TEST_F(SoundCallTest, ASecondFileStopsTheFirst) {
  const std::string wav = path("tone.wav.mp3");
  ASSERT_TRUE(test_support::writeToneWav(wav, kFileHz, kToneAmplitude, 48000, kFileMs));
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(Call_PlayFile(sound->module(), callId, wav.c_str(), 1, &first), 0);
  ASSERT_TRUE(sound->waitForPlayer(first, VELTO_PLAYER_STARTED));
  ASSERT_EQ(Call_PlayFile(sound->module(), callId, wav.c_str(), 1, &second), 0);
  EXPECT_TRUE(sound->waitForPlayer(first, VELTO_PLAYER_STOPPED));
  EXPECT_TRUE(sound->waitForPlayer(second, VELTO_PLAYER_STARTED));
  // Ending the call stops the player it has.
  EXPECT_EQ(Call_Bye(sound->module(), callId), 0);
  EXPECT_TRUE(sound->waitForPlayer(second, VELTO_PLAYER_STOPPED));
}

// The microphone (the pipe source) reaches baresip; baresip reaches the
// speaker (the null sink, read back from its monitor).
TEST_F(SoundCallTest, TheMicrophoneReachesTheFarSideAndTheFarSideTheSpeaker) {
  test_support::PulseAudioServer& card = sound->sound();
  card.feedMicrophone(toneBursts(kMicrophoneHz));
  ASSERT_TRUE(card.recordSpeaker());
  // Both devices start with the call's media; under a sanitizer on a busy
  // machine that takes a while. The last half second is judged once both
  // directions carry sound, or after a bounded wait.
  double micLevel = 0;
  double speakerLevel = 0;
  std::vector<int16_t> speaker;
  for (int step = 0; step < 10 && (micLevel <= kMicrophoneHeard || speakerLevel <= kHeard);
       ++step) {
    const std::vector<int16_t> heard = peerHears(0.5);
    micLevel = level(lastSeconds(heard, peerRate, 0.5), peerRate, kMicrophoneHz);
    speaker = card.speakerSamples();
    speakerLevel = level(lastSeconds(speaker, card.kRate, 0.5), card.kRate, kPeerHz);
  }
  EXPECT_GT(micLevel, kMicrophoneHeard);
  EXPECT_GT(speakerLevel, kHeard);
  EXPECT_LT(average(lastSeconds(speaker, card.kRate, 0.5), card.kRate, kMicrophoneHz), kSilent)
      << "the microphone is not played back";
  card.stopFeeding();
}

// Stereo: what the call sends (the file) on the left, what it receives
// (baresip's tone) on the right.
class StereoRecordingTest : public SoundCallTest {
 protected:
  void SetUp() override {
    startCall([](IniData* ini) { Ini_SetRecordStereo(ini, 1); });
  }
};

TEST_F(StereoRecordingTest, HoldsEachSideOnItsOwnChannel) {
  const std::string wav = path("tone.wav.mp3");
  ASSERT_TRUE(test_support::writeToneWav(wav, kFileHz, kToneAmplitude, 48000, kFileMs));
  ASSERT_EQ(Call_PlayFile(sound->module(), callId, wav.c_str(), 1, nullptr), 0);
  const std::string recording = path("call.wav");
  ASSERT_EQ(Call_RecordFile(sound->module(), callId, recording.c_str()), 0);
  ASSERT_TRUE(waitForWav(recording, kRecordedSeconds));
  ASSERT_EQ(Call_StopRecordFile(sound->module(), callId), 0);

  const test_support::WavAudio audio = test_support::readWav(recording);
  ASSERT_EQ(audio.channels, 2);
  const std::vector<int16_t> sent = lastSeconds(audio.channel(0), audio.rate, 0.5);
  const std::vector<int16_t> received = lastSeconds(audio.channel(1), audio.rate, 0.5);
  EXPECT_GT(level(sent, audio.rate, kFileHz), kHeard);
  EXPECT_LT(average(sent, audio.rate, kPeerHz), kSilent);
  EXPECT_GT(level(received, audio.rate, kPeerHz), kHeard);
  EXPECT_LT(average(received, audio.rate, kFileHz), kSilent);
}

}  // namespace
}  // namespace velto_test
