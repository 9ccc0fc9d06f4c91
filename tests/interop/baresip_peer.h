/*
 * Runs one baresip process from a configuration directory and steers it over a single TCP control
 * connection. The constructor picks the ports, writes the files, starts the process and connects,
 * so callers check running() before the first command. command() and waitFor() read through the
 * same buffer on the caller's thread, without a lock, and a message that one call skips is gone
 * for the next. stopAndFindDecodedDump() comes last, because it ends the process before it looks
 * for the file.
 */
#ifndef TESTS_INTEROP_BARESIP_PEER_H_
#define TESTS_INTEROP_BARESIP_PEER_H_

// baresip as a media peer on loopback: it plays a WAV file into its calls,
// dumps what it decodes into a WAV file (sndfile), auto-answers, and is
// driven over ctrl_tcp (netstring-framed JSON commands and events).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace interop {

class BaresipPeer {
 public:
  struct Settings {
    std::string codec = "pcmu";    // the account's audio_codecs
    std::string media_encryption;  // "" plain, "srtp-mand" SDES
    std::string wav;               // what it plays into calls
  };

  // Writes its configuration into `dir` (which must exist) and starts it.
  BaresipPeer(const std::string& dir, const Settings& settings) : dir_(dir) {
    // The configuration needs both ports and baresip reads it at start, so the SIP port is chosen
    // first, then the files are written, and only then is the process created.
    peer_ = test_support::startOnFreePort(
        [&](int control_port) {
          sip_port_ = test_support::freePort(test_support::PortUse::UdpAndTcp);
          writeConfig(settings, control_port);
          return std::make_unique<test_support::ChildProcess>(
              std::vector<std::string>{"baresip", "-f", dir_});
        },
        test_support::PortUse::Tcp);
    if (peer_) {
      connectControl();
    }
  }

  // The control socket closes here, before peer_ is destroyed, as members go after the
  // destructor's body.
  ~BaresipPeer() {
    if (control_ >= 0) {
      ::close(control_);
    }
  }

  bool running() const { return static_cast<bool>(peer_) && control_ >= 0; }
  int sipPort() const { return sip_port_; }

  // Sends one ctrl_tcp command; true when it answered ok.
  bool command(const std::string& name, const std::string& params) {
    // The closing quote in the text searched for below keeps token 1 from matching the response to
    // token 12. Name and params enter the JSON as they are, so they must need no escaping.
    const std::string token = std::to_string(++token_);
    const std::string json =
        "{\"command\":\"" + name + "\",\"params\":\"" + params + "\",\"token\":\"" + token + "\"}";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    if (::send(control_, frame.data(), frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(frame.size())) {
      return false;
    }
    // Events that arrive ahead of the response are dropped by this wait; a later waitFor() finds
    // only what follows it.
    const std::string response = waitFor("\"token\":\"" + token + "\"", 5000);
    return response.find("\"ok\":true") != std::string::npos;
  }

  // The first message (event or response) holding `text` within `ms`;
  // empty when none came. Earlier messages are dropped.
  std::string waitFor(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      std::string message;
      // Buffered messages are searched before the clock is checked, so even a wait of 0 ms finds
      // one that has already been received.
      while (nextMessage(message)) {
        if (message.find(text) != std::string::npos) {
          return message;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || !receive(static_cast<int>(left))) {
        return {};
      }
    }
  }

  // Ends baresip, which closes its dumps; the path of the decoded one.
  std::string stopAndFindDecodedDump() {
    if (peer_) {
      peer_.process->stop();
    }
    DIR* dir = ::opendir(dir_.c_str());
    std::string found;
    while (dir != nullptr) {
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        break;
      }
      const std::string name = entry->d_name;
      // With several decoded dumps in the directory the last one listed wins, and readdir promises
      // no order, so a definite result needs a directory with one such file. Without any, the path
      // is empty.
      if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos) {
        found = dir_ + "/" + name;
      }
    }
    if (dir != nullptr) {
      ::closedir(dir);
    }
    return found;
  }

 private:
  void writeConfig(const Settings& settings, int control_port) {
    std::ofstream config(dir_ + "/config");
    config << "poll_method\tepoll\n"
           << "sip_listen\t127.0.0.1:" << sip_port_ << "\n"
           << "net_interface\t127.0.0.1\n"
           << "audio_source\taufile," << settings.wav << "\n"
           << "audio_player\taubridge,null\n"
           << "audio_alert\taubridge,null\n"
           << "module_path\t/usr/lib/baresip/modules\n";
    // A codec or encryption named in Settings works only if its module is loaded here: srtp.so for
    // "srtp-mand", for example.
    for (const char* module : {"g711.so", "opus.so", "aufile.so", "aubridge.so", "sndfile.so",
                               "srtp.so", "ctrl_tcp.so"}) {
      config << "module\t" << module << "\n";
    }
    config << "module_tmp\taccount.so\n"
           << "module_app\tmenu.so\n"
           << "ctrl_tcp_listen\t127.0.0.1:" << control_port << "\n"
           << "snd_path\t" << dir_ << "\n"
           << "opus_bitrate\t32000\n";
    std::ofstream accounts(dir_ + "/accounts");
    // regint=0 keeps baresip from registering, as there is no registrar. An empty media_encryption
    // adds no mediaenc parameter at all.
    accounts << "<sip:baresip@127.0.0.1>;regint=0;answermode=auto;audio_codecs=" << settings.codec
             << (settings.media_encryption.empty() ? "" : ";mediaenc=" + settings.media_encryption)
             << "\n";
  }

  void connectControl() {
    control_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(peer_.port));
    if (::connect(control_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(control_);
      // -1 marks the missing connection, which makes running() false.
      control_ = -1;
    }
  }

  bool receive(int ms) {
    pollfd poll_fd{control_, POLLIN, 0};
    if (::poll(&poll_fd, 1, ms) <= 0) {
      return false;
    }
    char bytes[4096];
    const ssize_t count = ::recv(control_, bytes, sizeof(bytes), 0);
    // A closed connection also wakes poll; recv then returns 0, which ends the wait like a timeout
    // does.
    if (count <= 0) {
      return false;
    }
    buffer_.append(bytes, static_cast<size_t>(count));
    return true;
  }

  // Takes one netstring off the buffer.
  bool nextMessage(std::string& message) {
    const size_t colon = buffer_.find(':');
    if (colon == std::string::npos) {
      return false;
    }
    const size_t length = std::stoul(buffer_.substr(0, colon));
    // For "5:hello," the colon is at 1 and the length 5, so 8 bytes must be there, counting the
    // colon and the comma. A partial message stays buffered until more arrives.
    if (buffer_.size() < colon + 1 + length + 1) {
      return false;
    }
    message = buffer_.substr(colon + 1, length);
    buffer_.erase(0, colon + 1 + length + 1);
    return true;
  }

  const std::string dir_;
  test_support::PortPeer peer_;
  int sip_port_ = -1;
  int control_ = -1;
  int token_ = 0;
  // Received bytes not yet taken as messages; it starts at a length prefix whenever nextMessage()
  // returns.
  std::string buffer_;
};

}  // namespace interop

#endif  // TESTS_INTEROP_BARESIP_PEER_H_
