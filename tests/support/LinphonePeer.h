#pragma once

// linphonec on loopback as a second real user agent: headless, with WAV
// files for its sound card (it plays toneWav into calls and records what it
// decodes into recording()), under an address-space cap (with a sound
// device it cannot open it has been seen to grow without bound). It reads
// its commands from a FIFO and writes its state lines to a file; every
// instance runs in a directory of its own, with a fresh copy of its
// configuration (it rewrites the file it is given), and stops with its
// owner. Unavailable (ready() false, whyNot() says why) where linphonec is
// not installed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/ToneWav.h"

namespace test_support {

class LinphonePeer {
 public:
  // Where the address space is capped: far above what a call needs, far
  // below what a runaway sound loop takes.
  static constexpr const char* kAddressSpaceLimit = "4000000000";
  static constexpr int kWaitMs = 20000;
  // It holds its SIP port within half a second where it runs at all.
  static constexpr int kStartMs = 3000;

  // autoAnswer: it answers every call at once; toneHz: the sine it plays.
  LinphonePeer(bool autoAnswer, double toneHz) {
    if (std::system("command -v linphonec >/dev/null 2>&1") != 0) {
      mWhyNot = "linphonec is not installed (Debian package linphone-cli)";
      return;
    }
    char pattern[] = "/tmp/velto-linphone-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      mWhyNot = "no directory for linphonec";
      return;
    }
    mDir = pattern;
    mSipPort = freePort(PortUse::UdpAndTcp);
    writeToneWav(mDir + "/tone.wav", toneHz, 8000, 8000, 30000);
    writeConfig();
    // Without its data directory it cannot open its call database and then
    // never opens its SIP port.
    std::error_code failed;
    std::filesystem::create_directories(mDir + "/.local/share/linphone", failed);
    if (failed) {
      mWhyNot = "no data directory for linphonec: " + failed.message();
      return;
    }
    if (::mkfifo((mDir + "/commands").c_str(), 0600) != 0) {
      mWhyNot = "no FIFO for linphonec's commands";
      return;
    }
    start(autoAnswer);
  }
  ~LinphonePeer() {
    if (mCommands >= 0) {
      command("quit");
      ::close(mCommands);
    }
    mProcess.reset();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  LinphonePeer(const LinphonePeer&) = delete;
  LinphonePeer& operator=(const LinphonePeer&) = delete;

  bool ready() const { return mWhyNot.empty(); }
  const std::string& whyNot() const { return mWhyNot; }
  int sipPort() const { return mSipPort; }
  std::string uri() const { return "sip:frank@127.0.0.1:" + std::to_string(mSipPort); }
  // A WAV file whose header linphonec writes only when the call ends.
  std::string recording() const { return mDir + "/recording.wav"; }

  // One command line of linphonec ("call sip:...", "terminate", ...).
  void command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(mCommands, text.data(), text.size()) < 0) {
      mWhyNot = "linphonec took no command";
    }
  }

  // Waits until its output holds text (a state line such as "connected");
  // true when it came within ms.
  bool waitForOutput(const std::string& text, int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string output() const {
    std::ifstream file(mDir + "/output");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  void writeConfig() const {
    const int rtpPort = freePort(PortUse::Udp);
    std::ofstream config(mDir + "/linphonerc");
    config << "[sip]\nsip_port=" << mSipPort
           << "\nsip_tcp_port=0\nsip_tls_port=0\nbind_address=127.0.0.1\n"
              "default_proxy=-1\nregister_only_when_network_is_up=0\nauto_net_state_mon=0\n"
              "guess_hostname=0\nuse_ipv6=0\ninc_timeout=60\n"
              "[net]\nfirewall_policy=0\n"
              "[rtp]\naudio_rtp_port="
           << rtpPort << "-" << rtpPort
           << "\n[video]\nenabled=0\ncapture=0\ndisplay=0\n"
              "[sound]\nechocancellation=0\n"
              "[misc]\nuuid=0\nversion_check_url_root=\n"
              "[lime]\nenabled=0\n";
  }

  void start(bool autoAnswer) {
    const std::string command = "HOME='" + mDir + "' exec prlimit --as=" + kAddressSpaceLimit +
                                " linphonec -c '" + mDir + "/linphonerc' -d 0" +
                                (autoAnswer ? " -a" : "") + " < '" + mDir + "/commands' > '" +
                                mDir + "/output' 2>&1";
    ChildProcess::Options options;
    options.workDir = mDir;
    options.noCoreFile = true;
    mProcess =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command}, options);
    // Opened for reading too (Linux allows it on a FIFO): the open does not
    // wait for linphonec's end, and a write after linphonec ended cannot
    // raise SIGPIPE in the test.
    mCommands = ::open((mDir + "/commands").c_str(), O_RDWR | O_CLOEXEC);
    if (mCommands < 0 || !waitUntilHeld(*mProcess, mSipPort, PortUse::Udp, AF_INET, kStartMs)) {
      mWhyNot = "linphonec opened no SIP port within " + std::to_string(kStartMs) +
                " ms: it does not run headless here";
      return;
    }
    this->command("soundcard use files");
    this->command("play " + mDir + "/tone.wav");
    this->command("record " + recording());
  }

  std::string mWhyNot;
  std::string mDir;
  int mSipPort = -1;
  int mCommands = -1;
  std::unique_ptr<ChildProcess> mProcess;
};

}  // namespace test_support
