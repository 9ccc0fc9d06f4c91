#pragma once

// baresip on loopback as a second real user agent for the invite session
// tests: headless (a sine tone as source, no sound card), auto-answering,
// not registering, driven over its ctrl_tcp module (netstring-framed JSON
// on one connection, which also carries its events). Every instance runs in
// a directory of its own; it stops with its owner.

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace resip::test {

class Baresip {
 public:
  // user: the account's user part (sip:user@127.0.0.1), which answers calls
  // at once.
  explicit Baresip(const std::string& user) {
    char pattern[] = "/tmp/velto-baresip-XXXXXX";
    mDir = ::mkdtemp(pattern);
    write("accounts", "<sip:" + user + "@127.0.0.1>;regint=0;answermode=auto;audio_codecs=pcmu\n");
    writeTone(mDir + "/tone.wav");
    for (int attempt = 0; attempt < 5 && !mReady; ++attempt) {
      mReady = start();
    }
  }
  ~Baresip() {
    if (mSocket >= 0) {
      ::close(mSocket);
    }
    mProcess.reset();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  Baresip(const Baresip&) = delete;
  Baresip& operator=(const Baresip&) = delete;

  bool ready() const { return mReady; }
  int sipPort() const { return mSipPort; }

  // A long command of baresip's menu ("dial sip:...", "hold", "hangup");
  // true when it answered ok.
  bool command(const std::string& name, const std::string& params = "") {
    const std::string token = std::to_string(++mToken);
    sendJson("{\"command\":\"" + name + "\",\"params\":\"" + params + "\",\"token\":\"" + token +
             "\"}");
    const std::string response = waitFor(
        [&](const std::string& m) { return contains(m, "\"token\":\"" + token + "\""); }, 20000);
    return contains(response, "\"ok\":true");
  }
  // Waits for an event of the type ("CALL_ESTABLISHED", "CALL_CLOSED" ...).
  bool waitForEvent(const std::string& type, int ms = 20000) {
    return !waitFor(
                [&](const std::string& m) {
                  return contains(m, "\"event\":true") && contains(m, "\"type\":\"" + type + "\"");
                },
                ms)
                .empty();
  }

 private:
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(mDir + "/" + name) << text;
  }

  // One second of a 440 Hz tone, 8 kHz mono 16-bit PCM, as the call's
  // audio source (the file source is the one that takes 8 kHz).
  static void writeTone(const std::string& path) {
    constexpr uint32_t kRate = 8000;
    constexpr uint32_t kBytes = kRate * 2;
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + kBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(kBytes);
    for (uint32_t i = 0; i < kRate; ++i) {
      put16(
          static_cast<uint16_t>(static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * i / kRate))));
    }
  }

  bool start() {
    mSipPort = test_support::freePort(test_support::PortUse::UdpAndTcp);
    mCtrlPort = test_support::freePort(test_support::PortUse::Tcp);
    write("config",
          "poll_method epoll\n"
          "sip_listen 127.0.0.1:" +
              std::to_string(mSipPort) +
              "\nnet_interface 127.0.0.1\n"
              "call_local_timeout 120\n"
              "audio_source aufile," +
              mDir +
              "/tone.wav\n"
              "audio_player aubridge,null\n"
              "audio_alert aubridge,null\n"
              "module_path /usr/lib/baresip/modules\n"
              "module g711.so\n"
              "module aufile.so\n"
              "module aubridge.so\n"
              "module ctrl_tcp.so\n"
              "module_tmp account.so\n"
              "module_app menu.so\n"
              "ctrl_tcp_listen 127.0.0.1:" +
              std::to_string(mCtrlPort) + "\n");
    test_support::ChildProcess::Options options;
    options.workDir = mDir;
    mProcess = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{"baresip", "-f", mDir}, options);
    if (!test_support::waitUntilHeld(*mProcess, mCtrlPort, test_support::PortUse::Tcp) ||
        !test_support::waitUntilHeld(*mProcess, mSipPort, test_support::PortUse::Udp)) {
      mProcess.reset();
      return false;
    }
    return connectControl();
  }

  bool connectControl() {
    mSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(mCtrlPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(mSocket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  }

  void sendJson(const std::string& json) {
    const std::string framed = std::to_string(json.size()) + ":" + json + ",";
    (void)::send(mSocket, framed.data(), framed.size(), MSG_NOSIGNAL);
  }

  // The first message (kept or arriving within ms) that matches; the ones
  // before it are dropped. Empty when none came.
  template <class Match>
  std::string waitFor(Match match, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (!mMessages.empty()) {
        std::string message = std::move(mMessages.front());
        mMessages.erase(mMessages.begin());
        if (match(message)) {
          return message;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || !readMessages(static_cast<int>(left))) {
        return "";
      }
    }
  }

  bool readMessages(int ms) {
    pollfd item{mSocket, POLLIN, 0};
    char buffer[8192];
    if (::poll(&item, 1, ms) != 1) {
      return false;
    }
    const ssize_t n = ::recv(mSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return false;
    }
    mBuffer.append(buffer, static_cast<size_t>(n));
    for (;;) {
      const size_t colon = mBuffer.find(':');
      if (colon == std::string::npos) {
        break;
      }
      const size_t length = std::stoul(mBuffer.substr(0, colon));
      if (mBuffer.size() < colon + 1 + length + 1) {
        break;
      }
      // baresip writes "key": value; the matching looks for "key":value.
      std::string message = mBuffer.substr(colon + 1, length);
      for (size_t at = message.find("\": "); at != std::string::npos;
           at = message.find("\": ", at)) {
        message.erase(at + 2, 1);
      }
      mMessages.push_back(std::move(message));
      mBuffer.erase(0, colon + 1 + length + 1);
    }
    return true;
  }

  std::string mDir;
  std::unique_ptr<test_support::ChildProcess> mProcess;
  int mSipPort = 0;
  int mCtrlPort = 0;
  int mSocket = -1;
  bool mReady = false;
  int mToken = 0;
  std::string mBuffer;
  std::vector<std::string> mMessages;
};

}  // namespace resip::test
