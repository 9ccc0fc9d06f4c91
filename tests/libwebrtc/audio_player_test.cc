#include "rtc_audio_player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "factory_fixture.h"
#include "notice_recorder.h"

namespace {

using libwebrtc::RTCAudioPlayer;
using Notice = std::pair<uint32_t, int>;  // player id, state

class RecordingPlayerObserver : public RTCAudioPlayer::Observer {
 public:
  void OnAudioPlayerState(uint32_t player_id, int state) override {
    notices.record({player_id, state});
  }
  libwebrtc_test::NoticeRecorder<Notice> notices;
};

// Writes a 16-bit mono PCM WAV file of `milliseconds` of silence at 8 kHz.
void writeWav(const std::string& path, int milliseconds) {
  const uint32_t data_bytes = 8000 * 2 * milliseconds / 1000;
  auto u32 = [](std::ofstream& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  auto u16 = [](std::ofstream& out, uint16_t value) {
    out.put(static_cast<char>(value & 0xFF));
    out.put(static_cast<char>(value >> 8));
  };
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  u32(out, 36 + data_bytes);
  out << "WAVEfmt ";
  u32(out, 16);
  u16(out, 1);  // PCM
  u16(out, 1);  // mono
  u32(out, 8000);
  u32(out, 16000);
  u16(out, 2);
  u16(out, 16);
  out << "data";
  u32(out, data_bytes);
  out << std::string(data_bytes, '\0');
}

class AudioPlayerTest : public libwebrtc_test::FactoryFixture {
 protected:
  void SetUp() override {
    FactoryFixture::SetUp();
    player_ = factory_->GetAudioPlayer();
    ASSERT_TRUE(player_);
    player_->RegisterObserver(&observer_);
    wav_path_ = "/tmp/webrtc_player_" + std::to_string(getpid()) + ".wav";
    writeWav(wav_path_, 30);
  }

  void TearDown() override {
    player_->RegisterObserver(nullptr);
    player_ = nullptr;
    std::remove(wav_path_.c_str());
    FactoryFixture::TearDown();
  }

  std::vector<Notice> waitForNotices(size_t count) {
    EXPECT_TRUE(observer_.notices.waitFor(count));
    return observer_.notices.notices();
  }

  RecordingPlayerObserver observer_;
  libwebrtc::scoped_refptr<RTCAudioPlayer> player_;
  std::string wav_path_;
};

constexpr int kStarted = RTCAudioPlayer::kStarted;
constexpr int kFinished = RTCAudioPlayer::kFinished;
constexpr int kFailed = RTCAudioPlayer::kFailed;

TEST_F(AudioPlayerTest, FileReportsStartedThenFinishedOnALibraryThread) {
  ASSERT_EQ(player_->PlayFile(301, wav_path_, false), 0);
  EXPECT_EQ(waitForNotices(2), (std::vector<Notice>{{301, kStarted}, {301, kFinished}}));
  for (const auto& thread : observer_.notices.threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(AudioPlayerTest, UnreadableFilesFailWithoutStarting) {
  std::ofstream(wav_path_ + ".txt") << "not a wave file";
  player_->PlayFile(1, "/nonexistent/ring.wav", false);
  player_->PlayFile(2, wav_path_ + ".txt", false);
  player_->PlayFile(3, "", true);
  EXPECT_EQ(waitForNotices(3), (std::vector<Notice>{{1, kFailed}, {2, kFailed}, {3, kFailed}}));
  std::remove((wav_path_ + ".txt").c_str());
}

TEST_F(AudioPlayerTest, LoopsAndEndlessTonesRunUntilStopped) {
  player_->PlayFile(5, wav_path_, true);
  player_->PlayTone(21, RTCAudioPlayer::kToneDial, 0);
  EXPECT_EQ(waitForNotices(2), (std::vector<Notice>{{5, kStarted}, {21, kStarted}}));
  player_->Stop(21);
  player_->Stop(5);
  player_->Stop(5);   // stopping twice reports once
  player_->Stop(99);  // an unknown id is ignored
  EXPECT_EQ(waitForNotices(4),
            (std::vector<Notice>{{5, kStarted}, {21, kStarted}, {21, kFinished}, {5, kFinished}}));
}

TEST_F(AudioPlayerTest, ReplayingAnIdFinishesTheEarlierPlayback) {
  player_->PlayTone(7, 3, 0);
  player_->PlayTone(7, RTCAudioPlayer::kToneRing, 20);
  EXPECT_EQ(waitForNotices(4),
            (std::vector<Notice>{{7, kStarted}, {7, kFinished}, {7, kStarted}, {7, kFinished}}));
}

TEST_F(AudioPlayerTest, BadTonesFail) {
  player_->PlayTone(8, -1, 100);
  player_->PlayTone(9, RTCAudioPlayer::kToneCallWaiting + 1, 100);
  player_->PlayTone(10, 1, -5);
  EXPECT_EQ(waitForNotices(3), (std::vector<Notice>{{8, kFailed}, {9, kFailed}, {10, kFailed}}));
}

TEST_F(AudioPlayerTest, ReplacedObserverHearsNothingMore) {
  player_->PlayTone(11, 1, 0);
  ASSERT_TRUE(observer_.notices.waitFor(1));
  RecordingPlayerObserver next;
  player_->RegisterObserver(&next);
  player_->Stop(11);
  ASSERT_TRUE(next.notices.waitFor(1));
  EXPECT_EQ(next.notices.notices(), (std::vector<Notice>{{11, kFinished}}));
  EXPECT_EQ(observer_.notices.notices(), (std::vector<Notice>{{11, kStarted}}));
}

TEST_F(AudioPlayerTest, MixerRequestsAreAcceptedWhileTheEngineRuns) {
  EXPECT_EQ(player_->RouteToCall(RTCAudioPlayer::kMicrophoneSource, 201, true), 0);
  EXPECT_EQ(player_->SwitchToCall(201), 0);
  EXPECT_EQ(player_->MakeConference(), 0);
  EXPECT_EQ(player_->RecordCall(201, "/tmp/call.wav"), 0);
  EXPECT_EQ(player_->ReleaseCall(201), 0);
  factory_->Terminate();
  EXPECT_EQ(player_->SwitchToCall(201), -1);
  EXPECT_EQ(player_->PlayFile(1, wav_path_, false), -1);
}

TEST_F(AudioPlayerTest, TerminateWithRunningPlaybacksReleasesEverything) {
  player_->PlayFile(14, wav_path_, true);
  player_->PlayTone(15, 1, 60000);  // its timer is dropped, not waited for
  ASSERT_TRUE(observer_.notices.waitFor(2));
  factory_->Terminate();
}

}  // namespace
