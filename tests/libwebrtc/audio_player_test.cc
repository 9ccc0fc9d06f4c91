/*
 * Drives the library's audio player with short files and tones and compares the (player id, state)
 * notices it sends with the expected sequence. The fixture gets the player from a running factory,
 * registers a recording observer and writes a short silent WAVE file. Notices arrive on another
 * thread, so each check first waits until the recorder holds enough of them.
 */
#include "rtc_audio_player.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "factory_fixture.h"
#include "notice_recorder.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::RTCAudioPlayer;
using Notice = std::pair<uint32_t, int>;  // player id, state

// The callback runs on a library thread while the test thread reads, so the two meet only in the
// recorder.
class RecordingPlayerObserver : public RTCAudioPlayer::Observer {
 public:
  void OnAudioPlayerState(uint32_t player_id, int state) override {
    notices.record({player_id, state});
  }
  libwebrtc_test::NoticeRecorder<Notice> notices;
};

// A mono 16-bit WAVE file at 8 kHz holding `milliseconds` of silence; the
// format code and the chunk order can be spoilt for the failure cases.
std::string waveBytes(int milliseconds, uint16_t format = 1, bool data_first = false) {
  // At 8 kHz a millisecond is 8 samples, so the fixture's 30 ms make 240 samples.
  std::string bytes = test_support::wavBytes(
      {8000, 1, std::vector<int16_t>(8 * static_cast<size_t>(milliseconds))});
  // Offset 20 holds the low byte of the little-endian format code; the high byte is left alone, so
  // only codes below 256 can be set.
  bytes[20] = static_cast<char>(format);
  const size_t data_at = 36;  // after RIFF, WAVE and a 16-byte format chunk
  // Swapping moves the 24 bytes at 12 to 35 behind the data chunk; the total length stays the
  // same.
  return data_first ? bytes.substr(0, 12) + bytes.substr(data_at) + bytes.substr(12, data_at - 12)
                    : bytes;
}

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns. Existing content is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class AudioPlayerTest : public libwebrtc_test::FactoryFixture {
 protected:
  void SetUp() override {
    FactoryFixture::SetUp();
    player_ = factory_->GetAudioPlayer();
    ASSERT_TRUE(player_);
    player_->RegisterObserver(&observer_);
    // The process id keeps test processes running in parallel from overwriting each other's file.
    wav_path_ = "/tmp/webrtc_player_" + std::to_string(getpid()) + ".wav";
    writeFile(wav_path_, waveBytes(30));
  }

  void TearDown() override {
    // The observer is detached first, since it dies with the fixture, and the player is released
    // before the base class terminates the factory.
    player_->RegisterObserver(nullptr);
    player_ = nullptr;
    std::remove(wav_path_.c_str());
    FactoryFixture::TearDown();
  }

  // A failed wait is reported without returning early, so the caller's comparison still shows
  // which notices did arrive.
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
  const std::vector<std::string> bad_contents = {
      "not a wave file",
      waveBytes(30).substr(0, 12),  // no chunks
      waveBytes(30, 3),             // float samples
      waveBytes(30, 1, true),       // data before its format
      waveBytes(30).substr(0, 20),  // cut inside the format chunk
  };
  const std::string bad_path = wav_path_ + ".bad";
  // Ids count up from 1 and each request should give exactly one notice, so the id is also the
  // number of notices to wait for.
  uint32_t player_id = 1;
  std::vector<Notice> expected;
  for (const std::string& contents : bad_contents) {
    writeFile(bad_path, contents);
    player_->PlayFile(player_id, bad_path, false);
    // Each request reads the file before the next is written.
    ASSERT_TRUE(observer_.notices.waitFor(player_id));
    expected.push_back({player_id++, kFailed});
  }
  // No wait is needed between the last two requests, because neither reads the file that the loop
  // rewrites.
  player_->PlayFile(player_id, "/nonexistent/ring.wav", false);
  expected.push_back({player_id++, kFailed});
  player_->PlayFile(player_id, "", true);
  expected.push_back({player_id++, kFailed});
  EXPECT_EQ(waitForNotices(expected.size()), expected);
  std::remove(bad_path.c_str());
}

TEST_F(AudioPlayerTest, RemovalWaitsForARunningNotice) {
  class SlowObserver : public RTCAudioPlayer::Observer {
   public:
    void OnAudioPlayerState(uint32_t, int) override {
      entered.record(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = true;
    }
    libwebrtc_test::NoticeRecorder<bool> entered;
    std::atomic<bool> left{false};
  } slow;
  player_->RegisterObserver(&slow);
  player_->PlayTone(16, 1, 0);
  ASSERT_TRUE(slow.entered.waitFor(1));
  // The callback is still in its 50 ms sleep here. Were this call to return early, `left` would be
  // false and `slow` could leave the stack while in use.
  player_->RegisterObserver(nullptr);
  EXPECT_TRUE(slow.left);
}

TEST_F(AudioPlayerTest, LoopsAndEndlessTonesRunUntilStopped) {
  player_->PlayFile(5, wav_path_, true);
  player_->PlayTone(21, RTCAudioPlayer::kToneDial, 0);
  EXPECT_EQ(waitForNotices(2), (std::vector<Notice>{{5, kStarted}, {21, kStarted}}));
  // The tone started last but is stopped first, so its finish must come before the file's.
  player_->Stop(21);
  player_->Stop(5);
  player_->Stop(5);   // stopping twice reports once
  player_->Stop(99);  // an unknown id is ignored
  EXPECT_EQ(waitForNotices(4),
            (std::vector<Notice>{{5, kStarted}, {21, kStarted}, {21, kFinished}, {5, kFinished}}));
}

TEST_F(AudioPlayerTest, ReplayingAnIdFinishesTheEarlierPlayback) {
  // A duration of 0 lets this tone run on, so its finish can only come from the second request
  // with the same id.
  player_->PlayTone(7, 3, 0);
  player_->PlayTone(7, RTCAudioPlayer::kToneRing, 20);
  EXPECT_EQ(waitForNotices(4),
            (std::vector<Notice>{{7, kStarted}, {7, kFinished}, {7, kStarted}, {7, kFinished}}));
}

TEST_F(AudioPlayerTest, BadTonesFail) {
  player_->PlayTone(8, -1, 100);
  player_->PlayTone(9, 16, 100);  // between the keys and the call-progress tones
  player_->PlayTone(10, RTCAudioPlayer::kToneFastBusy + 1, 100);
  // Here the tone is valid and the negative duration alone causes the failure.
  player_->PlayTone(11, RTCAudioPlayer::kToneDtmf1, -5);
  EXPECT_EQ(waitForNotices(4),
            (std::vector<Notice>{{8, kFailed}, {9, kFailed}, {10, kFailed}, {11, kFailed}}));
}

TEST_F(AudioPlayerTest, BackspaceEndsByItself) {
  // For the dial tone a duration of 0 means endless; this tone must finish without a Stop.
  player_->PlayTone(12, RTCAudioPlayer::kToneBackspace, 0);
  EXPECT_EQ(waitForNotices(2), (std::vector<Notice>{{12, kStarted}, {12, kFinished}}));
}

TEST_F(AudioPlayerTest, ReplacedObserverHearsNothingMore) {
  player_->PlayTone(11, 1, 0);
  ASSERT_TRUE(observer_.notices.waitFor(1));
  RecordingPlayerObserver next;
  player_->RegisterObserver(&next);
  // Stopping after the swap splits one playback between two observers: the old one keeps the
  // start, the new one gets the finish.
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
  // Once the factory has terminated, requests are refused with -1. TearDown then terminates it a
  // second time.
  factory_->Terminate();
  EXPECT_EQ(player_->SwitchToCall(201), -1);
  EXPECT_EQ(player_->PlayFile(1, wav_path_, false), -1);
}

TEST_F(AudioPlayerTest, TerminateWithRunningPlaybacksReleasesEverything) {
  player_->PlayFile(14, wav_path_, true);
  player_->PlayTone(15, 1, 60000);  // its timer is dropped, not waited for
  ASSERT_TRUE(observer_.notices.waitFor(2));
  // Both playbacks are still running, so the test passes only if this returns without waiting for
  // them to end.
  factory_->Terminate();
}

}  // namespace
