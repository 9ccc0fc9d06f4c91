#pragma once

// What the module's sound tests share: a private PulseAudio server as the
// machine's sound card (its null sink the speaker, its pipe source the
// microphone), baresip peers that each send a tone of their own and record
// what they hear, the host's player, device and VU-meter events, and tone
// levels over the latest stretch of a recording.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/PulseAudioServer.h"
#include "support/ToneWav.h"

namespace velto_test {

// A tone of amplitude 8000 (baresip's, the microphone's) arrives with about
// half of it through PCMU and the mixer; silence stays far below.
constexpr double kHeard = 2000;
constexpr double kSilent = 500;
constexpr double kToneAmplitude = 8000;
// The microphone's tone, cleaned for the call, arrives levelled by the gain
// control at some 1700. While the far ends talk without pause (steady tones)
// the echo suppressor may take it 6 to 8 dB down for seconds after the mix
// changes, as it does in double talk: still far above silence.
constexpr double kMicrophoneHeard = 600;

// The device and VU-meter events the host heard (player states go to the
// EventLog as call events of kind "player" and the state in decimal, under
// the player id).
class AudioEvents {
 public:
  static AudioEvents& instance() {
    static AudioEvents events;
    return events;
  }

  void addDevicesChanged() {
    std::lock_guard<std::mutex> lock(mutex);
    deviceChanges.push_back(std::chrono::steady_clock::now());
  }
  std::vector<std::chrono::steady_clock::time_point> devicesChanged() {
    std::lock_guard<std::mutex> lock(mutex);
    return deviceChanges;
  }
  void addLevels(int32_t microphone, int32_t speaker) {
    std::lock_guard<std::mutex> lock(mutex);
    levels.emplace_back(microphone, speaker);
  }
  // The VU-meter levels heard since the last call, in order.
  std::vector<std::pair<int32_t, int32_t>> takeLevels() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(levels);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    deviceChanges.clear();
    levels.clear();
  }

 private:
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> deviceChanges;
  std::vector<std::pair<int32_t, int32_t>> levels;
};

inline std::string playerKind(VeltoPlayerState state) {
  return "player" + std::to_string(state);
}
inline void onPlayerState(uint32_t playerId, VeltoPlayerState state) {
  EventLog::instance().add(CallEvent{playerKind(state), playerId, ""});
}
inline void onDevicesAudioChanged() {
  AudioEvents::instance().addDevicesChanged();
}
inline void onVuMeterLevel(int32_t microphone, int32_t speaker) {
  AudioEvents::instance().addLevels(microphone, speaker);
}

// The sound card and the module on it (the server starts first: the media
// library finds it through the environment the server sets), with the
// audio events recorded; one account that calls baresip peers directly.
class SoundHost {
 public:
  explicit SoundHost(const ModuleHost::Configure& configure = nullptr) {
    AudioEvents::instance().clear();
    if (!mSound.start(mWhyNot)) {
      return;
    }
    mHost = std::make_unique<ModuleHost>(configure);
    if (mHost->initResult() != 0) {
      mWhyNot = "the module did not initialise";
      return;
    }
    Callback_SetPlayerState(mHost->module(), onPlayerState);
    Callback_SetDevicesAudioChanged(mHost->module(), onDevicesAudioChanged);
    Callback_SetVuMeterLevel(mHost->module(), onVuMeterLevel);
  }
  ~SoundHost() {
    mHost.reset();
    mSound.stop();
  }
  SoundHost(const SoundHost&) = delete;
  SoundHost& operator=(const SoundHost&) = delete;

  // Empty when the sound card and the module run.
  const std::string& whyNot() const { return mWhyNot; }
  test_support::PulseAudioServer& sound() { return mSound; }
  ModuleHost& host() { return *mHost; }
  VeltoModule* module() { return mHost->module(); }
  EventLog& events() { return mHost->events(); }

  // The account that places the calls (to any baresip, by its URI).
  bool addAccount(const test_support::BaresipPeer& anyPeer) {
    AccData* acc = directAccount("127.0.0.1:" + std::to_string(anyPeer.sipPort()), freeUdpPort());
    return Account_Add(module(), acc, &mAccId) == 0 && waitForAccountAddress(*mHost);
  }

  // Calls the peer and waits until both ends are connected; the call id,
  // 0 on failure.
  uint32_t callConnected(test_support::BaresipPeer& peer) {
    uint32_t callId = 0;
    if (mHost->call(mAccId, peer.uri(), &callId) != 0 ||
        !events().waitForCall("connected", callId, nullptr, test_support::BaresipPeer::kWaitMs) ||
        !peer.waitForEvent("CALL_ESTABLISHED")) {
      return 0;
    }
    return callId;
  }

  // Waits at most ms until the player reported the state (VELTO_PLAYER_...).
  bool waitForPlayer(uint32_t playerId, VeltoPlayerState state, int ms = 10000) {
    return events().waitForCall(playerKind(state), playerId, nullptr, ms);
  }
  // The states the player reported, in order, each in decimal.
  std::vector<std::string> playerStates(uint32_t playerId) {
    std::vector<std::string> states;
    for (const CallEvent& event : events().callEvents(playerId)) {
      if (event.kind.rfind("player", 0) == 0) {
        states.push_back(event.kind.substr(6));
      }
    }
    return states;
  }

 private:
  test_support::PulseAudioServer mSound;
  std::unique_ptr<ModuleHost> mHost;
  std::string mWhyNot;
  uint32_t mAccId = 0;
};

// A baresip peer that sends a tone of its own (PCMU) and records what it
// hears.
inline test_support::BaresipOptions tonePeer(double hz) {
  test_support::BaresipOptions options;
  options.toneHz = hz;
  options.toneAmplitude = kToneAmplitude;
  options.record = true;
  return options;
}

// A microphone's samples for PulseAudioServer::feedMicrophone: a tone in
// bursts of 250 ms, 250 ms apart. Calls clean the microphone (noise
// suppression takes a steady tone for noise and fades it), as they would
// speech, which comes and goes like this.
inline std::function<int16_t(uint64_t)> toneBursts(double hz) {
  const int rate = test_support::PulseAudioServer::kRate;
  const std::vector<int16_t> burst = test_support::sineWave(hz, kToneAmplitude, rate, rate / 4);
  return [burst](uint64_t n) {
    const uint64_t at = n % (2 * burst.size());
    return at < burst.size() ? burst[at] : int16_t{0};
  };
}

// The last `seconds` of a recording.
inline std::vector<int16_t> lastSeconds(const std::vector<int16_t>& samples, int rate,
                                        double seconds) {
  const size_t keep = std::min(samples.size(), static_cast<size_t>(seconds * rate));
  return std::vector<int16_t>(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
}

// A tone's level in a stretch of audio: its strongest 100 ms, so a gap that
// a loaded machine leaves does not hide it.
inline double level(const std::vector<int16_t>& samples, int rate, double hz) {
  return test_support::peakToneAmplitude(samples, hz, rate, static_cast<size_t>(rate / 10));
}

// A tone's level over a whole stretch: what is absent stays low on average.
inline double average(const std::vector<int16_t>& samples, int rate, double hz) {
  return test_support::toneAmplitude(samples, hz, rate);
}

// Waits until the WAV file holds `seconds` more audio than it held when
// asked (bounded by 20 s); what it holds then.
inline std::vector<int16_t> listenMore(const std::string& path, double seconds, int& rate) {
  const size_t before = test_support::readWav(path).frames();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<int16_t> heard;
  while (std::chrono::steady_clock::now() < deadline) {
    heard = test_support::readMonoWav(path, rate);
    if (rate > 0 && heard.size() >= before + static_cast<size_t>(seconds * rate)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return heard;
}

}  // namespace velto_test
