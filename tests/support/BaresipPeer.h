#pragma once

// baresip on loopback as the one media peer of the tests: headless (it sends
// a WAV file through aufile and plays into nothing), optionally registered
// at a registrar, and optionally recording what it decodes (sndfile). It is
// driven over ctrl_tcp: netstring-framed JSON commands on one connection,
// which also carries its events (ctrl_tcp sends them to its current client
// only). Every instance runs in a directory of its own, on free ports, and
// stops with its owner.
//
// baresip 1.0 limits that shape the tests: it ends a call where its source
// file ends (so the tone it sends lasts longer than any test), it stops
// recording at the first re-offer that is not sendrecv (hold), and it may
// crash in its menu module while exiting (so it leaves no core file).

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/ToneWav.h"

namespace test_support {

// How baresip protects its media (its account's mediaenc).
enum class MediaEncryption {
  None,
  Srtp,           // SDES offered on RTP/AVP, plain RTP accepted
  SrtpMandatory,  // SDES required, RTP/SAVP
  DtlsSrtp,
};

// One event of baresip's event stream.
struct BaresipEvent {
  std::string type;     // "CALL_INCOMING", "CALL_ESTABLISHED", "CALL_DTMF_START", ...
  std::string param;    // the peer's URI, the DTMF digit, the reason a call closed, ...
  std::string peerUri;  // of the call it concerns
  std::string callId;   // baresip's id of that call
  std::chrono::steady_clock::time_point received;  // when it was read
};

struct BaresipOptions {
  BaresipOptions() = default;
  explicit BaresipOptions(std::string accountUser) : user(std::move(accountUser)) {}

  // The account's user part: sip:user@127.0.0.1.
  std::string user = "baresip";
  // Where it registers ("127.0.0.1:port" of a kamailio), with the password;
  // empty: it does not register.
  std::string registrar;
  std::string password;
  std::string transport = "udp";  // towards the registrar
  // Answers calls at once; otherwise answer() does.
  bool autoAnswer = true;
  // Its audio_codecs in order ("pcmu", "opus/48000/2,pcmu", ...).
  std::string audioCodecs = "pcmu";
  MediaEncryption encryption = MediaEncryption::None;
  // baresip's ICE gathers no loopback address: a test that turns it on
  // gives it another address on loopback in a namespace of the test's own
  // (runInPrivateNetwork and ip() of support/NetNamespace.h).
  bool ice = false;
  bool rtcpMux = false;
  // The WAV file it sends, at the rate and channel count of its codec
  // (8 kHz mono for G.711, 48 kHz stereo for Opus). Empty: a tone of
  // toneHz, written for it that way, long enough for any test.
  std::string sendWav;
  double toneHz = 440;
  double toneAmplitude = 8000;
  // Records what it decodes (recordingPath()).
  bool record = false;
  // Video both ways in VP8: it sends fakevideo's still colour bars (352x288
  // at 15 fps) and decodes what it receives into fakevideo's display;
  // snapshotReceived takes a picture of that.
  bool video = false;
  // With video: the size of the bars ("WIDTHxHEIGHT") and the bitrate its
  // encoder aims at (its video_bitrate; 0: its own default).
  std::string videoSize = "352x288";
  int videoBitrateBps = 0;
  // With video: a file it sends instead of the bars, played once at its
  // own frame rate (avformat; a Y4M file costs it no decoding).
  std::string videoFile;
  // How many calls it carries at once (its call_max_calls); 0: its own
  // default of 4.
  int maxCalls = 0;
  // Its jitter buffer in frames, "min-max" (its jitter_buffer_delay); empty:
  // its own default of 5-10.
  std::string jitterBufferFrames;
  // Speaks and listens through the sound server of its environment (ALSA's
  // pulse device) instead of sendWav and no player.
  bool soundCard = false;
};

class BaresipPeer {
 public:
  using Options = BaresipOptions;

  // The bound of every wait unless a test gives its own: generous, as only
  // a failing test waits it out and a sanitizer build on a loaded machine
  // is slow.
  static constexpr int kWaitMs = 20000;

  explicit BaresipPeer(Options options = Options()) : mOptions(std::move(options)) {
    char pattern[] = "/tmp/velto-baresip-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      return;
    }
    mDir = pattern;
    if (mOptions.sendWav.empty()) {
      mOptions.sendWav = mDir + "/tone.wav";
      writeTone();
    }
    for (int attempt = 0; attempt < 5 && !mReady; ++attempt) {
      mReady = start();
    }
  }
  ~BaresipPeer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  BaresipPeer(const BaresipPeer&) = delete;
  BaresipPeer& operator=(const BaresipPeer&) = delete;

  bool ready() const { return mReady; }
  int sipPort() const { return mSipPort; }
  pid_t pid() const { return mProcess ? mProcess->pid() : -1; }
  // Where it is called directly.
  std::string uri() const {
    return "sip:" + mOptions.user + "@127.0.0.1:" + std::to_string(mSipPort);
  }

  // A long command of its menu ("dial sip:...", "hold", ...); true when it
  // answered ok.
  bool command(const std::string& name, const std::string& params = "") {
    const std::optional<nlohmann::json> response = reply(name, params);
    return response && response->value("ok", false);
  }

  bool dial(const std::string& uri) { return command("dial", uri); }
  bool answer() { return command("accept"); }
  bool hangup() { return command("hangup"); }
  bool hold() { return command("hold"); }
  bool resume() { return command("resume"); }
  // Sends the digits as DTMF in its current call.
  bool sendDtmf(const std::string& digits) { return command("sndcode", digits); }
  // With video: the next picture it decodes, saved as a PNG file at path
  // (written a moment after the command returns).
  bool snapshotReceived(const std::string& path) { return command("snapshot_recv", path); }

  // Whether its registration holds, asked until it does or ms passed.
  bool waitUntilRegistered(int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<nlohmann::json> info = reply("reginfo", "");
      // Its registration list marks a registered account "OK" in green.
      if (info && info->value("data", "").find("\x1b[32mOK") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The next event of the type within ms (an event waited for, and those
  // before it, are not found again); none when it did not come.
  std::optional<BaresipEvent> waitForEvent(const std::string& type, int ms = kWaitMs) {
    return waitForEventWhere([&type](const BaresipEvent& e) { return e.type == type; }, ms);
  }

  // Waits for the digit to be received as DTMF (found as waitForEvent finds
  // its event).
  bool waitForDtmf(char digit, int ms = kWaitMs) {
    return waitForEventWhere(
               [digit](const BaresipEvent& e) {
                 return e.type == "CALL_DTMF_START" && e.param == std::string(1, digit);
               },
               ms)
        .has_value();
  }

  // Every DTMF digit it received so far, in order.
  std::string receivedDtmf() {
    while (receive(0)) {
    }
    std::string digits;
    for (const BaresipEvent& event : mEvents) {
      if (event.type == "CALL_DTMF_START") {
        digits += event.param;
      }
    }
    return digits;
  }

  // Reads the events that come within ms (each stamped when it is read) and
  // returns every event so far, in order.
  std::vector<BaresipEvent> eventsAfter(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (receiveUntil(deadline)) {
    }
    while (receive(0)) {
    }
    return mEvents;
  }

  // Stops baresip (by its process id), which closes its recordings. Its
  // first SIGTERM unregisters and waits for the registrar's answer; when
  // none comes soon, the second SIGTERM (ChildProcess::stop) ends it at once.
  void stop() {
    if (mControl >= 0) {
      ::close(mControl);
      mControl = -1;
    }
    if (mProcess && mProcess->alive()) {
      ::kill(mProcess->pid(), SIGTERM);
      mProcess->waitForExit(200);
    }
    if (mProcess) {
      mProcess->stop();
    }
  }

  // With record: the recording of what it decoded in its latest call (a
  // 16-bit WAV file that grows while the call lasts); empty while there is
  // none.
  std::string recordingPath() const {
    std::string found;
    DIR* dir = ::opendir(mDir.c_str());
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
      const std::string name = entry->d_name;
      // sndfile names its files after the time they were opened.
      if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos &&
          name > found) {
        found = name;
      }
    }
    if (dir != nullptr) {
      ::closedir(dir);
    }
    return found.empty() ? found : mDir + "/" + found;
  }

  // Waits until its recording holds `seconds` of audio: a slow build plays
  // out late, so tests wait for audio, not for wall time.
  bool waitForRecording(double seconds, int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      const WavAudio audio = readWav(recordingPath());
      if (audio.rate > 0 && static_cast<double>(audio.frames()) >= seconds * audio.rate) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Stops it, which closes its recording, and returns the recording's path.
  std::string stopAndFindRecording() {
    stop();
    return recordingPath();
  }

 private:
  // The tone it sends when given no file: half a minute at its codec's rate
  // (its Opus takes only a stereo file).
  void writeTone() const {
    const bool opus = mOptions.audioCodecs.rfind("opus", 0) == 0;
    writeToneWav(mOptions.sendWav, mOptions.toneHz, mOptions.toneAmplitude, opus ? 48000 : 8000,
                 30000, opus ? 2 : 1);
  }

  bool start() {
    mSipPort = freePort(PortUse::UdpAndTcp);
    const int controlPort = freePort(PortUse::Tcp);
    // Its TLS transport would take the SIP port + 1.
    if (mSipPort < 0 || controlPort < 0 || controlPort == mSipPort + 1) {
      return false;
    }
    writeConfig(controlPort);
    writeAccount();
    ChildProcess::Options options;
    options.workDir = mDir;
    options.noCoreFile = true;
    mProcess =
        std::make_unique<ChildProcess>(std::vector<std::string>{"baresip", "-f", mDir}, options);
    if (waitUntilHeld(*mProcess, controlPort, PortUse::Tcp) &&
        waitUntilHeld(*mProcess, mSipPort, PortUse::Udp) && connectControl(controlPort)) {
      return true;
    }
    mProcess.reset();
    return false;
  }

  void writeConfig(int controlPort) const {
    std::ofstream config(mDir + "/config");
    config << "poll_method\tepoll\n"
           << "sip_listen\t127.0.0.1:" << mSipPort << "\n"
           << "net_interface\t127.0.0.1\n"
           << "call_local_timeout\t120\n"
           << "rtcp_mux\t" << (mOptions.rtcpMux ? "yes" : "no") << "\n"
           << "audio_source\t"
           << (mOptions.soundCard ? std::string("alsa,pulse") : "aufile," + mOptions.sendWav)
           << "\n"
           << "audio_player\t" << (mOptions.soundCard ? "alsa,pulse" : "aubridge,null") << "\n"
           << "audio_alert\taubridge,null\n"
           << "module_path\t/usr/lib/baresip/modules\n";
    if (mOptions.maxCalls > 0) {
      config << "call_max_calls\t" << mOptions.maxCalls << "\n";
    }
    if (!mOptions.jitterBufferFrames.empty()) {
      config << "jitter_buffer_delay\t" << mOptions.jitterBufferFrames << "\n";
    }
    std::vector<std::string> modules = {"g711.so", "opus.so", "aufile.so", "aubridge.so",
                                        "ctrl_tcp.so"};
    if (mOptions.record) {
      modules.push_back("sndfile.so");
    }
    if (mOptions.soundCard) {
      modules.push_back("alsa.so");
    }
    if (mOptions.encryption == MediaEncryption::Srtp ||
        mOptions.encryption == MediaEncryption::SrtpMandatory) {
      modules.push_back("srtp.so");
    }
    if (mOptions.encryption == MediaEncryption::DtlsSrtp) {
      modules.push_back("dtls_srtp.so");
    }
    if (mOptions.ice) {
      modules.push_back("ice.so");
    }
    if (mOptions.video) {
      modules.insert(modules.end(), {"vp8.so", "fakevideo.so", "snapshot.so"});
      if (!mOptions.videoFile.empty()) {
        modules.push_back("avformat.so");
      }
      config << "video_source\t"
             << (mOptions.videoFile.empty() ? "fakevideo,nil" : "avformat," + mOptions.videoFile)
             << "\n"
             << "video_display\tfakevideo,nil\n"
             << "video_size\t" << mOptions.videoSize << "\n"
             << "video_fps\t15\n";
      if (mOptions.videoBitrateBps > 0) {
        config << "video_bitrate\t" << mOptions.videoBitrateBps << "\n";
      }
    }
    for (const std::string& module : modules) {
      config << "module\t" << module << "\n";
    }
    config << "module_tmp\taccount.so\n"
           << "module_app\tmenu.so\n"
           << "ctrl_tcp_listen\t127.0.0.1:" << controlPort << "\n"
           << "snd_path\t" << mDir << "\n"
           << "opus_bitrate\t32000\n";
  }

  void writeAccount() const {
    static const char* const kMediaEnc[] = {"", "srtp", "srtp-mand", "dtls_srtp"};
    std::ofstream account(mDir + "/accounts");
    if (mOptions.registrar.empty()) {
      account << "<sip:" << mOptions.user << "@127.0.0.1>;regint=0";
    } else {
      account << "<sip:" << mOptions.user << "@" << mOptions.registrar
              << ";transport=" << mOptions.transport
              << ">;regint=300;auth_pass=" << mOptions.password;
    }
    account << ";answermode=" << (mOptions.autoAnswer ? "auto" : "manual")
            << ";audio_codecs=" << mOptions.audioCodecs;
    if (mOptions.video) {
      account << ";video_codecs=vp8";
    }
    const char* mediaEnc = kMediaEnc[static_cast<int>(mOptions.encryption)];
    if (*mediaEnc != '\0') {
      account << ";mediaenc=" << mediaEnc;
    }
    if (mOptions.ice) {
      account << ";medianat=ice";
    }
    account << "\n";
  }

  bool connectControl(int port) {
    mControl = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (mControl >= 0 &&
        ::connect(mControl, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      return true;
    }
    if (mControl >= 0) {
      ::close(mControl);
    }
    mControl = -1;
    return false;
  }

  // Sends a command and returns its whole response.
  std::optional<nlohmann::json> reply(const std::string& name, const std::string& params) {
    const std::string token = std::to_string(++mToken);
    const std::string json =
        nlohmann::json({{"command", name}, {"params", params}, {"token", token}}).dump();
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    if (::send(mControl, frame.data(), frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(frame.size())) {
      return std::nullopt;
    }
    return waitForResponse(token);
  }

  std::optional<nlohmann::json> waitForResponse(const std::string& token) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      for (size_t i = 0; i < mResponses.size(); ++i) {
        if (mResponses[i].value("token", "") == token) {
          nlohmann::json response = std::move(mResponses[i]);
          mResponses.erase(mResponses.begin() + static_cast<std::ptrdiff_t>(i));
          return response;
        }
      }
      if (!receiveUntil(deadline)) {
        return std::nullopt;
      }
    }
  }

  template <typename Match>
  std::optional<BaresipEvent> waitForEventWhere(Match match, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (; mNextEvent < mEvents.size(); ++mNextEvent) {
        if (match(mEvents[mNextEvent])) {
          return mEvents[mNextEvent++];
        }
      }
      if (!receiveUntil(deadline)) {
        return std::nullopt;
      }
    }
  }

  bool receiveUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 && receive(static_cast<int>(left));
  }

  // Reads what came within ms (0: what is there) and files its messages;
  // false when nothing came.
  bool receive(int ms) {
    pollfd item{mControl, POLLIN, 0};
    char bytes[8192];
    if (mControl < 0 || ::poll(&item, 1, ms) != 1) {
      return false;
    }
    const ssize_t count = ::recv(mControl, bytes, sizeof(bytes), 0);
    if (count <= 0) {
      return false;
    }
    mBuffer.append(bytes, static_cast<size_t>(count));
    while (fileNextMessage()) {
    }
    return true;
  }

  // Takes one netstring ("length:json,") off the buffer.
  bool fileNextMessage() {
    const size_t colon = mBuffer.find(':');
    if (colon == std::string::npos) {
      return false;
    }
    const size_t length = std::strtoul(mBuffer.c_str(), nullptr, 10);
    if (mBuffer.size() < colon + 1 + length + 1) {
      return false;
    }
    nlohmann::json message =
        nlohmann::json::parse(mBuffer.substr(colon + 1, length), nullptr, false);
    mBuffer.erase(0, colon + 1 + length + 1);
    if (message.is_object() && message.value("event", false)) {
      mEvents.push_back({message.value("type", ""), message.value("param", ""),
                         message.value("peeruri", ""), message.value("id", ""),
                         std::chrono::steady_clock::now()});
    } else if (message.is_object() && message.value("response", false)) {
      mResponses.push_back(std::move(message));
    }
    return true;
  }

  Options mOptions;
  std::string mDir;
  std::unique_ptr<ChildProcess> mProcess;
  int mSipPort = -1;
  int mControl = -1;
  bool mReady = false;
  int mToken = 0;
  std::string mBuffer;
  std::vector<BaresipEvent> mEvents;
  size_t mNextEvent = 0;
  std::vector<nlohmann::json> mResponses;
};

}  // namespace test_support
