// Calls carry the audio engine's files, microphone and speaker: a factory
// under test (the near end) and a factory without sound devices for the far
// ends, in one process, connected over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_call.h"
#include "notice_recorder.h"
#include "peer_pair.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::RTCAudioPlayer;
using libwebrtc::RTCFactoryConfiguration;
using libwebrtc::scoped_refptr;
using libwebrtc_test::CallEnd;
using libwebrtc_test::lastSeconds;
using test_support::toneAmplitude;

constexpr int kRate = 48000;
constexpr double kHeard = 2500;  // a tone of amplitude 5000 arrives with about that much
constexpr double kSilent = 500;

// The tone's level in a stretch of audio: its strongest 100 ms, so a gap
// that a loaded machine leaves in the speaker's or a far end's audio does
// not hide it.
double level(const std::vector<int16_t>& samples, double hz) {
  return test_support::peakToneAmplitude(samples, hz, kRate, kRate / 10);
}

class PlayerStates : public RTCAudioPlayer::Observer {
 public:
  void OnAudioPlayerState(uint32_t player_id, int state) override {
    notices.record({player_id, state});
  }
  libwebrtc_test::NoticeRecorder<std::pair<uint32_t, int>> notices;
};

bool hasProgram(const std::string& name) {
  return !test_support::runForOutput({"sh", "-c", "command -v " + name}).empty();
}

// One call: its near end in the factory under test, its far end sending a
// tone of its own and recording what it hears.
struct Call {
  CallEnd near;
  CallEnd far;
  double far_tone_hz = 0;
  std::string far_tone;
  std::string far_heard;
};

class AudioCallsTest : public ::testing::Test {
 protected:
  // The near factory's sound system; the far one has none.
  virtual int audioLayer() { return RTCFactoryConfiguration::kAudioLayerNone; }

  void SetUp() override {
    near_ = libwebrtc_test::startLoopbackAudioFactory(audioLayer(), true);
    ASSERT_TRUE(near_);
    far_ = libwebrtc_test::startFarFactory();
    ASSERT_TRUE(far_);
    player_ = near_->GetAudioPlayer();
    player_->RegisterObserver(&states_);
  }

  void TearDown() override {
    if (player_) {
      player_->RegisterObserver(nullptr);
      player_ = nullptr;
    }
    for (auto& call : calls_) {
      call->near.close();
      call->far.close();
      std::remove(call->far_tone.c_str());
      std::remove(call->far_heard.c_str());
    }
    calls_.clear();
    if (far_) {
      far_->Terminate();
      far_ = nullptr;
    }
    libwebrtc_test::stopFactory(near_);
    for (const std::string& path : made_) {
      std::remove(path.c_str());
    }
  }

  std::string path(const std::string& name) {
    made_.push_back(libwebrtc_test::temporaryPath(name));
    return made_.back();
  }

  // A connected call whose far end plays `far_tone_hz` (amplitude 5000),
  // or nothing for 0; with `processing` the near end cleans its microphone.
  Call& addCall(uint32_t call_id, double far_tone_hz, int processing = 0) {
    auto call = std::make_unique<Call>();
    call->near.open(*near_, call_id, processing);
    call->far.open(*far_, call_id + 700, 0);
    libwebrtc_test::connectCall(call->near, call->far);
    call->far_tone_hz = far_tone_hz;
    call->far_heard = libwebrtc_test::temporaryPath("heard" + std::to_string(call_id) + ".wav");
    EXPECT_TRUE(call->far.remoteTrack().SetRecordingPath(call->far_heard));
    if (far_tone_hz > 0) {
      call->far_tone = libwebrtc_test::temporaryPath("tone" + std::to_string(call_id) + ".wav");
      test_support::writeToneWav(call->far_tone, far_tone_hz, 5000, kRate, 1000);
      auto far_player = far_->GetAudioPlayer();
      far_player->PlayFile(call_id + 700, call->far_tone, true);
      far_player->RouteToCall(call_id + 700, call_id + 700, false);
    }
    calls_.push_back(std::move(call));
    return *calls_.back();
  }

  // Waits until every far end of a call still open heard `seconds` more.
  void listen(double seconds) {
    std::vector<std::function<bool()>> grown;
    for (auto& call : calls_) {
      if (call->far.pc) {
        grown.push_back(libwebrtc_test::recordingGrew(call->far_heard, seconds));
      }
    }
    for (const auto& done : grown) {
      ASSERT_TRUE(libwebrtc_test::waitUntil(done));
    }
  }

  // What the far end of `call` heard in its last 400 ms.
  std::vector<int16_t> farHeard(const Call& call) {
    int rate = 0;
    return lastSeconds(test_support::readMonoWav(call.far_heard, rate), 0.4);
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> near_;
  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> far_;
  scoped_refptr<RTCAudioPlayer> player_;
  PlayerStates states_;
  std::vector<std::unique_ptr<Call>> calls_;
  std::vector<std::string> made_;
};

struct FileCase {
  const char* name;
  bool mp3;
  bool loop;
};

class FilePlaybackTest : public AudioCallsTest, public ::testing::WithParamInterface<FileCase> {};

// A 600 ms file of 1200 Hz played into a call: once it ends and silence
// follows; looped it still sounds after twice its length.
TEST_P(FilePlaybackTest, ReachesTheFarEnd) {
  const FileCase& file = GetParam();
  std::string played = path("played.wav");
  test_support::writeToneWav(played, 1200, 5000, 44100, 600);
  if (file.mp3) {
    if (!hasProgram("lame")) {
      GTEST_SKIP() << "lame makes the MP3 file and is not installed";
    }
    const std::string mp3 = path("played.mp3");
    test_support::runForOutput({"lame", "--quiet", "-b", "64", played, mp3});
    played = mp3;
  }
  Call& call = addCall(201, 0);
  listen(0.2);
  ASSERT_EQ(player_->PlayFile(301, played, file.loop), 0);
  ASSERT_EQ(player_->RouteToCall(301, 201, false), 0);
  ASSERT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(call.far_heard, 1.6)));
  int rate = 0;
  const auto heard = test_support::readMonoWav(call.far_heard, rate);
  EXPECT_GT(test_support::peakToneAmplitude(heard, 1200, kRate, kRate / 10), kHeard);
  const double at_end = toneAmplitude(lastSeconds(heard, 0.3), 1200, kRate);
  if (file.loop) {
    EXPECT_GT(at_end, kHeard);
    EXPECT_EQ(states_.notices.notices(),
              (std::vector<std::pair<uint32_t, int>>{{301, RTCAudioPlayer::kStarted}}));
  } else {
    EXPECT_LT(at_end, kSilent);
    EXPECT_EQ(states_.notices.notices(),
              (std::vector<std::pair<uint32_t, int>>{{301, RTCAudioPlayer::kStarted},
                                                     {301, RTCAudioPlayer::kFinished}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FilePlaybackTest,
                         ::testing::Values(FileCase{"WavOnce", false, false},
                                           FileCase{"WavLooped", false, true},
                                           FileCase{"Mp3Once", true, false},
                                           FileCase{"Mp3Looped", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class CallRecordingTest : public AudioCallsTest,
                          public ::testing::WithParamInterface<const char*> {};

// Stereo: what the call sends (1000 Hz played into it) on the left, what
// it receives (the far end's 1500 Hz) on the right; mono holds both.
TEST_P(CallRecordingTest, StereoKeepsEachSideOnItsChannel) {
  const std::string extension = GetParam();
  if (extension == ".mp3" && !hasProgram("mpg123")) {
    GTEST_SKIP() << "mpg123 decodes the MP3 recording and is not installed";
  }
  addCall(201, 1500);
  const std::string local_tone = path("local.wav");
  test_support::writeToneWav(local_tone, 1000, 5000, kRate, 1000);
  player_->PlayFile(301, local_tone, true);
  player_->RouteToCall(301, 201, false);
  listen(0.5);
  const std::string stereo = path("stereo" + extension);
  const std::string mono = path("mono" + extension);
  player_->SetStereoRecording(true);
  ASSERT_EQ(player_->RecordCall(201, stereo), 0);
  listen(1.0);
  player_->RecordCall(201, "");
  player_->SetStereoRecording(false);
  ASSERT_EQ(player_->RecordCall(201, mono), 0);
  listen(1.0);
  player_->RecordCall(201, "");
  listen(0.1);  // the worker has closed both files
  auto channelsOf = [&](const std::string& recording) {
    std::string wav = recording;
    if (extension == ".mp3") {
      wav = path("decoded" + std::to_string(made_.size()) + ".wav");
      test_support::runForOutput({"mpg123", "-q", "-w", wav, recording});
    }
    const test_support::WavAudio audio = test_support::readWav(wav);
    std::vector<std::vector<int16_t>> read;
    for (int channel = 0; channel < audio.channels; ++channel) {
      read.push_back(audio.channel(channel));
    }
    return read;
  };
  const auto both = channelsOf(stereo);
  ASSERT_EQ(both.size(), 2u);
  const auto left = lastSeconds(both[0], 0.5);
  const auto right = lastSeconds(both[1], 0.5);
  EXPECT_GT(toneAmplitude(left, 1000, kRate), kHeard);
  EXPECT_LT(toneAmplitude(left, 1500, kRate), kSilent);
  EXPECT_GT(toneAmplitude(right, 1500, kRate), kHeard);
  EXPECT_LT(toneAmplitude(right, 1000, kRate), kSilent);
  const auto one = channelsOf(mono);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(toneAmplitude(lastSeconds(one[0], 0.5), 1000, kRate), kHeard);
  EXPECT_GT(toneAmplitude(lastSeconds(one[0], 0.5), 1500, kRate), kHeard);
}

INSTANTIATE_TEST_SUITE_P(Formats, CallRecordingTest, ::testing::Values(".wav", ".mp3"),
                         [](const auto& info) { return std::string(info.param + 1); });

// The near end's sound card is a private PulseAudio server.
class PulseCallsTest : public AudioCallsTest {
 protected:
  int audioLayer() override { return RTCFactoryConfiguration::kAudioLayerPulseAudio; }

  void SetUp() override {
    std::string why_not;
    if (!server_.start(why_not)) {
      GTEST_SKIP() << "No PulseAudio for the device tests: " << why_not;
    }
    AudioCallsTest::SetUp();
    ASSERT_TRUE(server_.recordSpeaker());
    near_->GetAudioDevice()->StartPlayout();
  }

  void TearDown() override {
    AudioCallsTest::TearDown();
    server_.stop();
  }

  // Waits until the speaker played `seconds` more.
  void listenToSpeaker(double seconds) {
    const size_t wanted = server_.speakerSamples().size() + static_cast<size_t>(seconds * kRate);
    ASSERT_TRUE(
        libwebrtc_test::waitUntil([&] { return server_.speakerSamples().size() >= wanted; }));
  }

  void listenEverywhere(double seconds) {
    listen(seconds);
    listenToSpeaker(0.4);
  }

  // What the speaker played in its last 400 ms.
  std::vector<int16_t> speakerHeard() { return lastSeconds(server_.speakerSamples(), 0.4); }

  // Feeds a tone of `hz` (amplitude 5000) into the microphone while `on`.
  void feedTone(double hz) {
    server_.feedMicrophone([this, hz](uint64_t n) {
      return microphone_on_ ? static_cast<int16_t>(
                                  std::lround(5000 * std::sin(6.283185307179586 * hz * n / kRate)))
                            : int16_t{0};
    });
  }

  // The same in 250 ms bursts, as speech comes and goes: a steady tone is
  // what noise suppression fades.
  void feedToneBursts(double hz) {
    server_.feedMicrophone([hz](uint64_t n) {
      const bool on = (n / (kRate / 4)) % 2 == 0;
      return on ? static_cast<int16_t>(
                      std::lround(5000 * std::sin(6.283185307179586 * hz * n / kRate)))
                : int16_t{0};
    });
  }

  // The level of the cleaned microphone's tone in what `call`'s far end
  // heard last: suppression and gain control, still settling, leave some
  // 70% of the plain microphone's level.
  double cleanedLevel(const Call& call, double hz) {
    int rate = 0;
    const auto heard = test_support::readMonoWav(call.far_heard, rate);
    return test_support::peakToneAmplitude(lastSeconds(heard, 0.8), hz, kRate, kRate / 10);
  }

  test_support::PulseAudioServer server_;
  std::atomic<bool> microphone_on_{true};
};

// The microphone reaches the far end and the far end the speaker; the
// microphone's tone shows how long the way from the device to the far end
// takes.
TEST_F(PulseCallsTest, MicrophoneReachesTheFarEndAndTheFarEndTheSpeaker) {
  microphone_on_ = false;
  feedTone(800);
  Call& call = addCall(201, 1500);
  player_->SwitchToCall(201);
  listen(0.6);
  int rate = 0;
  const size_t before = test_support::readMonoWav(call.far_heard, rate).size();
  microphone_on_ = true;
  listenEverywhere(1.0);
  const auto heard = test_support::readMonoWav(call.far_heard, rate);
  EXPECT_GT(level(lastSeconds(heard, 0.4), 800), kHeard);
  EXPECT_GT(level(speakerHeard(), 1500), kHeard);
  size_t onset = before;
  const size_t window = kRate / 100;
  while (onset + window < heard.size() &&
         toneAmplitude(&heard[onset], window, 800, kRate) < kHeard) {
    onset += window / 2;
  }
  std::printf("microphone to far end: %zu ms\n", (onset - before) * 1000 / kRate);
}

// A microphone cleaned for the call (echo cancelled, noise suppressed, at
// the call's rate) still carries the voice to the far end.
TEST_F(PulseCallsTest, CleanedMicrophoneReachesTheFarEnd) {
  feedToneBursts(800);
  Call& call = addCall(201, 0, 1);
  player_->SwitchToCall(201);
  listen(1.0);
  EXPECT_GT(cleanedLevel(call, 800), kHeard / 2);
}

// A call that sends the cleaned microphone alone takes it as cleaned, at
// its own rate; a file played into it, or a conference, mixes it with the
// other sound again, and the microphone keeps reaching every far end.
TEST_F(PulseCallsTest, CleanedMicrophoneIsMixedOnlyWithOtherSound) {
  feedToneBursts(800);
  Call& first = addCall(201, 1500, 1);
  Call& second = addCall(202, 1900, 1);
  player_->SwitchToCall(201);
  listen(1.0);
  EXPECT_GT(cleanedLevel(first, 800), kHeard / 2);

  const std::string played = path("played.wav");
  test_support::writeToneWav(played, 1200, 5000, kRate, 1000);
  ASSERT_EQ(player_->PlayFile(301, played, true), 0);
  ASSERT_EQ(player_->RouteToCall(301, 201, false), 0);
  listen(1.0);
  EXPECT_GT(cleanedLevel(first, 800), kHeard / 2);
  EXPECT_GT(level(farHeard(first), 1200), kHeard);
  ASSERT_EQ(player_->Stop(301), 0);

  player_->MakeConference();
  listen(1.0);
  for (const auto& [call, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
    EXPECT_GT(cleanedLevel(*call, 800), kHeard / 2) << call->near.call_id;
    EXPECT_GT(level(farHeard(*call), other->far_tone_hz), kHeard) << call->near.call_id;
  }
}

// Three calls, each far end with a tone of its own, the microphone 500 Hz:
// no tone is a sum or difference of two or three others, so what a codec
// makes of a mix is not taken for a tone. A tone is heard at its strongest
// 100 ms and absent on average.
TEST_F(PulseCallsTest, SwitchingConferencingMutingAndReleasing) {
  feedTone(500);
  Call& first = addCall(201, 800);
  Call& second = addCall(202, 1900);
  Call& third = addCall(203, 2550);
  const std::vector<Call*> all = {&first, &second, &third};

  player_->SwitchToCall(202);
  listenEverywhere(0.8);
  EXPECT_GT(level(farHeard(second), 500), kHeard);
  EXPECT_LT(toneAmplitude(farHeard(first), 500, kRate), kSilent);
  EXPECT_LT(toneAmplitude(farHeard(third), 500, kRate), kSilent);
  EXPECT_GT(level(speakerHeard(), 1900), kHeard);
  EXPECT_LT(toneAmplitude(speakerHeard(), 800, kRate), kSilent);
  EXPECT_LT(toneAmplitude(speakerHeard(), 2550, kRate), kSilent);

  player_->RouteToCall(RTCAudioPlayer::kMicrophoneSource, 202, true);
  listenEverywhere(0.8);
  const auto muted = farHeard(second);
  EXPECT_LT(test_support::rmsLevel(muted.data(), muted.size()), 100) << "a muted call is silent";
  player_->RouteToCall(RTCAudioPlayer::kMicrophoneSource, 202, false);

  player_->MakeConference();
  listenEverywhere(0.8);
  for (const Call* call : all) {
    const auto heard = farHeard(*call);
    EXPECT_GT(level(heard, 500), kHeard) << call->near.call_id;
    for (const Call* other : all) {
      if (other == call) {
        EXPECT_LT(toneAmplitude(heard, other->far_tone_hz, kRate), kSilent) << call->near.call_id;
      } else {
        EXPECT_GT(level(heard, other->far_tone_hz), kHeard) << call->near.call_id;
      }
    }
    EXPECT_GT(level(speakerHeard(), call->far_tone_hz), kHeard);
  }

  // The two calls left stay conferenced.
  player_->ReleaseCall(202);
  second.near.close();
  second.far.close();
  listenEverywhere(0.8);
  for (const auto& [call, other] : {std::pair{&first, &third}, std::pair{&third, &first}}) {
    const auto heard = farHeard(*call);
    EXPECT_GT(level(heard, 500), kHeard) << call->near.call_id;
    EXPECT_GT(level(heard, other->far_tone_hz), kHeard) << call->near.call_id;
    EXPECT_LT(toneAmplitude(heard, second.far_tone_hz, kRate), kSilent) << call->near.call_id;
    EXPECT_GT(level(speakerHeard(), call->far_tone_hz), kHeard);
  }
}

// With metering the levels follow the microphone's and the far end's tone.
TEST_F(PulseCallsTest, LevelsFollowTheTones) {
  feedTone(800);
  addCall(201, 1500);
  int microphone = -1;
  int speaker = -1;
  near_->GetAudioLevels(microphone, speaker);
  EXPECT_EQ(microphone, 0);
  player_->SwitchToCall(201);
  listen(0.8);
  near_->GetAudioLevels(microphone, speaker);
  EXPECT_NEAR(microphone, 5000, 250);  // the microphone's samples as fed
  EXPECT_NEAR(speaker, 5000, 1500);    // the far end's tone through Opus
  far_->GetAudioLevels(microphone, speaker);
  EXPECT_EQ(microphone, 0);  // the far factory meters nothing
  EXPECT_EQ(speaker, 0);
}

}  // namespace
