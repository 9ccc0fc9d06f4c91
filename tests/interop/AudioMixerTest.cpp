// The mixer through the exported functions: three baresip peers, each
// sending a tone of its own, called from one module whose sound card is a
// private PulseAudio server with a tone on its microphone. Switching moves
// the speaker and the microphone to one call; a conference lets each call
// hear the microphone and the other calls, never itself; a muted call gets
// no microphone; ending one call of three leaves the other two mixed.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interop/AudioHost.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

constexpr std::array<double, 3> kMixedPeerHz = {500, 900, 1300};
constexpr double kMixedMicrophoneHz = 700;
// Long enough to hold a whole burst of the microphone's tone.
constexpr double kMixedListenSeconds = 0.6;

class ThreeCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound = std::make_unique<SoundHost>();
    if (!sound->whyNot().empty()) {
      GTEST_SKIP() << "no sound card: " << sound->whyNot();
    }
    for (const BaresipPeer& peer : peers) {
      ASSERT_TRUE(peer.ready());
    }
    ASSERT_TRUE(sound->addAccount(peers[0]));
    for (size_t i = 0; i < peers.size(); ++i) {
      callIds[i] = sound->callConnected(peers[i]);
      ASSERT_NE(callIds[i], 0u) << "call " << i << " was not established";
    }
    sound->sound().feedMicrophone(toneBursts(kMixedMicrophoneHz));
    ASSERT_TRUE(sound->sound().recordSpeaker());
  }
  void TearDown() override {
    if (sound != nullptr && sound->whyNot().empty()) {
      sound->sound().stopFeeding();
    }
  }

  // What peer i heard over the latest stretch, once it heard a second more.
  std::vector<int16_t> heardBy(size_t i) {
    const std::vector<int16_t> all = listenMore(peers[i].recordingPath(), 1.0, rate);
    return lastSeconds(all, rate, kMixedListenSeconds);
  }
  // What the speaker played over the latest stretch, a second from now.
  std::vector<int16_t> speakerPlays() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return lastSeconds(sound->sound().speakerSamples(), kRate, kMixedListenSeconds);
  }

  // Which of the tones (each peer's, then the microphone's) are in the
  // audio: 1 heard, 0 absent, ? neither clearly.
  std::string tonesIn(const std::vector<int16_t>& audio, int audioRate, double micHeard) {
    if (audio.empty() || audioRate <= 0) {
      return "nothing";
    }
    std::string found;
    for (double hz : kMixedPeerHz) {
      found += presence(audio, audioRate, hz, kHeard);
    }
    return found + presence(audio, audioRate, kMixedMicrophoneHz, micHeard);
  }
  std::string peerHears(size_t i) {
    const std::vector<int16_t> heard = heardBy(i);  // sets rate
    return tonesIn(heard, rate, kMicrophoneHeard);
  }
  std::string speakerHears() { return tonesIn(speakerPlays(), kRate, kMicrophoneHeard); }

  // A change of the mix (and the microphone's cleaning restarting with it)
  // takes a moment to be heard, longer under a sanitizer: a listener is
  // heard again, a second at a time and at most four times, until it hears
  // the expected tones.
  void expectHeard(const std::function<std::string()>& listen, const std::string& expected,
                   const std::string& who) {
    std::string heard;
    for (int window = 0; window < 4 && heard != expected; ++window) {
      heard = listen();
    }
    EXPECT_EQ(heard, expected) << who;
  }
  void expectPeerHears(size_t i, const std::string& expected) {
    expectHeard([&] { return peerHears(i); }, expected, "peer " + std::to_string(i));
  }
  void expectSpeakerHears(const std::string& expected) {
    expectHeard([&] { return speakerHears(); }, expected, "speaker");
  }

  static char presence(const std::vector<int16_t>& audio, int audioRate, double hz, double heard) {
    if (level(audio, audioRate, hz) > heard) {
      return '1';
    }
    return average(audio, audioRate, hz) < kSilent ? '0' : '?';
  }

  static constexpr int kRate = test_support::PulseAudioServer::kRate;
  std::array<BaresipPeer, 3> peers{BaresipPeer(tonePeer(kMixedPeerHz[0])),
                                   BaresipPeer(tonePeer(kMixedPeerHz[1])),
                                   BaresipPeer(tonePeer(kMixedPeerHz[2]))};
  std::unique_ptr<SoundHost> sound;
  std::array<uint32_t, 3> callIds{};
  int rate = 0;
};

// Each peer's line reads: the three peers' tones, then the microphone's.
TEST_F(ThreeCallsTest, SwitchingMovesTheSpeakerAndTheMicrophone) {
  ASSERT_EQ(Mixer_SwitchToCall(sound->module(), callIds[1]), 0);
  ASSERT_TRUE(sound->events().waitForCall("switched", callIds[1], nullptr, 5000));
  expectSpeakerHears("0100");
  expectPeerHears(1, "0001");
  expectPeerHears(0, "0000");
  expectPeerHears(2, "0000");
}

TEST_F(ThreeCallsTest, AConferenceMixesEveryCallButItselfAndOutlivesACall) {
  ASSERT_EQ(Mixer_MakeConference(sound->module()), 0);
  expectSpeakerHears("1110");
  expectPeerHears(0, "0111");
  expectPeerHears(1, "1011");
  expectPeerHears(2, "1101");

  // The muted call hears the others but no microphone.
  ASSERT_EQ(Call_MuteMic(sound->module(), callIds[0], 1), 0);
  expectPeerHears(0, "0110");
  expectPeerHears(1, "1011");

  ASSERT_EQ(Call_Bye(sound->module(), callIds[2]), 0);
  ASSERT_TRUE(sound->events().waitForCall("terminated", callIds[2], nullptr, 5000));
  expectSpeakerHears("1100");
  expectPeerHears(0, "0100");
  expectPeerHears(1, "1001");
}

}  // namespace
}  // namespace velto_test
