#pragma once

// What the call tests of the module share: the tones each side plays, the
// account whose media set-up a test chooses, the address baresip's ICE
// needs, and coturn as the relay of an account.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interop/ModuleHost.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace velto_test {

// The peer's tone, and ours: the DTMF 5 of Call_PlayTone is 770 + 1336 Hz
// (ITU-T Q.23); its upper frequency is the one looked for.
constexpr double kPeerToneHz = 1500;
constexpr double kOurToneHz = 1336;
// How much of the call a recording must hold before it is measured.
constexpr double kRecordedSeconds = 1.0;

// Waits (bounded by 20 s) until the WAV file holds `seconds` of audio: a
// slow build plays out late, so tests wait for audio, not for wall time.
inline bool waitForWav(const std::string& path, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const test_support::WavAudio audio = test_support::readWav(path);
    if (audio.rate > 0 && static_cast<double>(audio.frames()) >= seconds * audio.rate) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// baresip's ICE gathers no loopback address: it gets one of TEST-NET-2 on
// the namespace's loopback (again and again within one process: replace).
inline bool givePeersAnAddress() {
  return test_support::ip("addr replace 198.51.100.1/32 dev lo");
}

// An account that calls and is called directly at server (a peer's
// "127.0.0.1:port"), without registering, bound to localPort.
inline AccData* directAccount(const std::string& server, uint16_t localPort) {
  AccData* acc = accountFor(server, "alice", VELTO_TRANSPORT_UDP, localPort);
  Acc_SetExpireTime(acc, 0);
  return acc;
}

// Waits until the user agent has found the local address of the one
// account (its media address): a call placed before then has no usable
// address for its media.
inline bool waitForAccountAddress(ModuleHost& host) {
  return host.waitForLogCount("handleDetermineSrcInterface: 127.0.0.1", 1);
}

// The media set-up of an account.
struct MediaSetup {
  std::vector<uint8_t> audioCodecs;
  uint8_t secureMode = VELTO_SECURE_MEDIA_DISABLED;
  bool ice = false;
  bool rtcpMux = true;
};

inline void setMedia(AccData* acc, const MediaSetup& setup) {
  Acc_ResetAudioCodecs(acc);
  for (uint8_t codec : setup.audioCodecs) {
    Acc_AddAudioCodec(acc, codec);
  }
  Acc_SetSecureMediaMode(acc, setup.secureMode);
  Acc_SetIceEnabled(acc, setup.ice ? 1 : 0);
  Acc_SetRtcpMuxEnabled(acc, setup.rtcpMux ? 1 : 0);
}

// coturn on 127.0.0.1 with one long-term credential, relaying between
// loopback peers; stopped with its owner.
class TurnServer {
 public:
  TurnServer() {
    char pattern[] = "/tmp/velto-turn-XXXXXX";
    mDir = ::mkdtemp(pattern);
    mPeer = test_support::startOnFreePort(
        [this](int port) {
          return std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
              "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
              "--listening-port=" + std::to_string(port), "--lt-cred-mech",
              std::string("--user=") + kUser + ":" + kPassword, "--realm=velto.test", "--no-tls",
              "--no-dtls", "--no-cli", "--no-tcp", "--no-tcp-relay", "--allow-loopback-peers",
              "--relay-threads=1", "--pidfile=" + mDir + "/turnserver.pid", "--log-file=stdout"});
        },
        test_support::PortUse::Udp);
  }
  ~TurnServer() {
    mPeer = test_support::PortPeer{};
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;

  bool ready() const { return static_cast<bool>(mPeer); }
  int port() const { return mPeer.port; }
  // The account relays its media through this server.
  void configure(AccData* acc) const {
    Acc_SetTurnServer(acc, ("127.0.0.1:" + std::to_string(port())).c_str());
    Acc_SetTurnUser(acc, kUser);
    Acc_SetTurnPassword(acc, kPassword);
  }

 private:
  static constexpr const char* kUser = "velto";
  static constexpr const char* kPassword = "relay-secret";

  std::string mDir;
  test_support::PortPeer mPeer;
};

}  // namespace velto_test
