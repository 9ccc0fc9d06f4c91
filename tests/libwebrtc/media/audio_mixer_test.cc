/*
 * Checks which sources an AudioMixer puts into each call's outgoing audio and into the speaker,
 * using one-sample frames with distinct values. The fixture hands the mixer lookup callbacks over
 * its own maps, so a test changes what sounds either by routing in the mixer or by erasing a frame
 * from a map. Each destination is then read back as a single number through sent() and speaker(),
 * and the expected sums name the sources one by one.
 */
#include "media/audio_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

using libwebrtc::AudioMixer;

// Each source is one constant sample value, powers of two, so a mix shows
// by its sum which sources it holds.
class AudioMixerTest : public ::testing::Test {
 protected:
  static constexpr int16_t kMicrophone = 1;
  // Calls 201-203 receive 2, 4 and 8; players 301 and 302 play 16 and 32.
  void SetUp() override {
    received_ = {{201, {2}}, {202, {4}}, {203, {8}}};
    players_ = {{301, {16}}, {302, {32}}};
    // The callbacks look the maps up anew at each call, so an entry erased in a test is missing
    // from the next mix. A null result stands for a source that has no audio at the moment.
    frames_.player = [this](uint32_t id) { return find(players_, id); };
    frames_.microphone = [this](uint32_t) { return &microphone_; };
    frames_.received = [this](uint32_t id) { return find(received_, id); };
  }

  static const std::vector<int16_t>* find(const std::map<uint32_t, std::vector<int16_t>>& frames,
                                          uint32_t id) {
    // The pointer leads into the map itself, so it holds only until that entry is erased.
    const auto found = frames.find(id);
    return found != frames.end() ? &found->second : nullptr;
  }

  // The call's outgoing sample, -1 for no audio at all.
  int sent(uint32_t call_id) {
    std::vector<int16_t> mix;
    // mix[0] is read only after the mixer reports audio, because the vector starts out empty. The
    // samples are positive, so -1 cannot be mistaken for a sum.
    return mixer_.mixCall(call_id, frames_, mix) ? mix[0] : -1;
  }
  int speaker() {
    std::vector<int16_t> mix;
    return mixer_.mixSpeaker(frames_, mix) ? mix[0] : -1;
  }

  AudioMixer mixer_;
  AudioMixer::Frames frames_;
  std::vector<int16_t> microphone_ = {kMicrophone};
  std::map<uint32_t, std::vector<int16_t>> received_;
  std::map<uint32_t, std::vector<int16_t>> players_;
};

TEST_F(AudioMixerTest, NothingIsFollowedAtFirst) {
  EXPECT_EQ(sent(201), -1);
  EXPECT_EQ(speaker(), -1);
  EXPECT_FALSE(mixer_.microphoneReaches(201));
}

TEST_F(AudioMixerTest, SwitchingMovesSpeakerAndMicrophone) {
  mixer_.switchTo(201);
  EXPECT_EQ(sent(201), kMicrophone);
  EXPECT_EQ(sent(202), -1);
  EXPECT_EQ(speaker(), 2);
  // Switching is exclusive: 202 gains the microphone and the speaker and 201 loses both, with no
  // release in between.
  mixer_.switchTo(202);
  EXPECT_EQ(sent(201), -1);
  EXPECT_EQ(sent(202), kMicrophone);
  EXPECT_EQ(speaker(), 4);
  mixer_.switchTo(AudioMixer::kLocalPlayout);
  EXPECT_EQ(sent(202), -1);
  EXPECT_EQ(speaker(), -1);
}

TEST_F(AudioMixerTest, AConferenceHearsTheOthersAndTheMicrophoneNeverItself) {
  mixer_.makeConference({201, 202, 203});
  // Call 201 gets 1 + 4 + 8 = 13. Its own 2 is left out, since it would return to that party as an
  // echo.
  EXPECT_EQ(sent(201), kMicrophone + 4 + 8);
  EXPECT_EQ(sent(202), kMicrophone + 2 + 8);
  EXPECT_EQ(sent(203), kMicrophone + 2 + 4);
  // The speaker gets 14, the three received samples without the microphone's 1.
  EXPECT_EQ(speaker(), 2 + 4 + 8);
}

TEST_F(AudioMixerTest, ReleasingOneCallKeepsTheOthersConferenced) {
  mixer_.makeConference({201, 202, 203});
  mixer_.releaseCall(202);
  // 1 + 8 = 9: the 4 of call 202 is gone, while 201 and 203 still hear each other without a new
  // makeConference().
  EXPECT_EQ(sent(201), kMicrophone + 8);
  EXPECT_EQ(sent(203), kMicrophone + 2);
  EXPECT_EQ(speaker(), 2 + 8);
  EXPECT_FALSE(mixer_.followed(202));
}

TEST_F(AudioMixerTest, AMutedCallGetsNoMicrophone) {
  mixer_.switchTo(201);
  // The third argument is the mute flag: true takes the source out of the destination, false lets
  // it in.
  mixer_.route(AudioMixer::kMicrophone, 201, true);
  EXPECT_EQ(sent(201), -1);
  EXPECT_FALSE(mixer_.microphoneReaches(201));
  mixer_.route(AudioMixer::kMicrophone, 201, false);
  EXPECT_EQ(sent(201), kMicrophone);
  // Muted in a conference: the call still hears the others.
  mixer_.makeConference({201, 202});
  mixer_.route(AudioMixer::kMicrophone, 202, true);
  // Muting works per route: 202 loses the 1 and keeps the 2, while 201 still gets 1 + 4 = 5.
  EXPECT_EQ(sent(202), 2);
  EXPECT_EQ(sent(201), kMicrophone + 4);
}

TEST_F(AudioMixerTest, PlayersReachTheirCallOrTheSpeakerOnly) {
  // A route to a player does not bring the microphone along: with no switchTo(), call 201 sends 16
  // and not 17.
  mixer_.route(301, 201, false);
  mixer_.route(302, AudioMixer::kLocalPlayout, false);
  EXPECT_EQ(sent(201), 16);
  EXPECT_EQ(speaker(), 32);
  mixer_.route(301, 201, true);
  EXPECT_EQ(sent(201), -1);
  // The route of 302 stays in the mixer; the missing frame alone is enough to silence the speaker.
  players_.erase(302);  // played out
  EXPECT_EQ(speaker(), -1);
}

// Only a call whose mix would be the microphone alone may take it unmixed:
// a player sounding into it or another conference member makes it a mix.
TEST_F(AudioMixerTest, SendsOnlyTheMicrophoneWhileNothingElseSoundsIntoTheCall) {
  // A call that is sent nothing at all does not count as microphone-only either.
  EXPECT_FALSE(mixer_.sendsOnlyMicrophone(201, frames_)) << "not followed";
  mixer_.switchTo(201);
  EXPECT_TRUE(mixer_.sendsOnlyMicrophone(201, frames_));
  mixer_.route(301, 201, false);
  EXPECT_FALSE(mixer_.sendsOnlyMicrophone(201, frames_)) << "a player sounds";
  mixer_.route(301, 201, true);
  EXPECT_TRUE(mixer_.sendsOnlyMicrophone(201, frames_)) << "the player muted";
  mixer_.route(302, 201, false);
  players_.erase(302);
  EXPECT_TRUE(mixer_.sendsOnlyMicrophone(201, frames_)) << "the player played out";
  mixer_.route(AudioMixer::kMicrophone, 201, true);
  EXPECT_FALSE(mixer_.sendsOnlyMicrophone(201, frames_)) << "the microphone muted";
  mixer_.route(AudioMixer::kMicrophone, 201, false);
  mixer_.makeConference({201, 202});
  EXPECT_FALSE(mixer_.sendsOnlyMicrophone(201, frames_)) << "another member sounds";
  mixer_.releaseCall(202);
  EXPECT_TRUE(mixer_.sendsOnlyMicrophone(201, frames_)) << "the last member left";
}

TEST_F(AudioMixerTest, TheLocalPlayoutTakesNoPartInAConference) {
  // The list may hold kLocalPlayout, which is passed over. Call 201 is then a conference of one
  // and sends the microphone alone.
  mixer_.makeConference({AudioMixer::kLocalPlayout, 201});
  EXPECT_FALSE(mixer_.followed(AudioMixer::kLocalPlayout));
  EXPECT_EQ(sent(201), kMicrophone);
}

}  // namespace
