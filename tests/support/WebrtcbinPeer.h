#pragma once

// A GStreamer webrtcbin peer for the call tests (tests/interop/
// webrtcbin_peer.py, driven over webrtcbin_session.py's line channel) and the small SIP agent in
// front of it: webrtcbin speaks no SIP, so the test takes the INVITEs of our
// side, hands their offers to webrtcbin and answers with webrtcbin's answer,
// into which it writes the candidates webrtcbin trickled.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace test_support {

// The test's end of webrtcbin_session.py's line channel: one JSON object a
// line over TCP on loopback.
class LineChannel {
 public:
  LineChannel() : mListener(bindLoopback(SOCK_STREAM, 0)) { ::listen(mListener, 1); }
  ~LineChannel() {
    ::close(mListener);
    if (mPeer >= 0) {
      ::close(mPeer);
    }
  }
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  int port() const { return boundPort(mListener); }
  bool accept(int ms) {
    pollfd poll{mListener, POLLIN, 0};
    mPeer = ::poll(&poll, 1, ms) > 0 ? ::accept(mListener, nullptr, nullptr) : -1;
    return mPeer >= 0;
  }
  void send(const nlohmann::json& message) {
    const std::string line = message.dump() + "\n";
    ::send(mPeer, line.data(), line.size(), MSG_NOSIGNAL);
  }
  // The next message within ms; null for none.
  nlohmann::json receive(int ms) {
    while (mBuffer.find('\n') == std::string::npos) {
      pollfd poll{mPeer, POLLIN, 0};
      char bytes[8192];
      const ssize_t count =
          ::poll(&poll, 1, ms) > 0 ? ::recv(mPeer, bytes, sizeof(bytes), 0) : ssize_t(0);
      if (count <= 0) {
        return nullptr;
      }
      mBuffer.append(bytes, static_cast<size_t>(count));
    }
    const size_t end = mBuffer.find('\n');
    const std::string line = mBuffer.substr(0, end);
    mBuffer.erase(0, end + 1);
    return nlohmann::json::parse(line, nullptr, false);
  }

 private:
  const int mListener;
  int mPeer = -1;
  std::string mBuffer;
};

// webrtcbin sending a sine of toneHz in Opus over ICE, DTLS-SRTP and
// BUNDLE, and writing what it decodes into heardWav (48 kHz mono); it ends
// with its owner, or after 30 s whatever happens.
class WebrtcbinPeer {
 public:
  WebrtcbinPeer(double toneHz, const std::string& heardWav)
      : WebrtcbinPeer("webrtcbin_peer.py", {std::to_string(toneHz), heardWav}) {}

  bool ready() const { return mReady; }

  // webrtcbin's answer to offer with the loopback candidates it trickled
  // (taken once both came and it then stayed quiet a moment, within ms),
  // written into its first m-line (the one that carries the bundle's
  // transport, RFC 8843 section 7.3); empty when it gave no answer or no
  // candidate.
  std::string answer(const std::string& offer, int ms) {
    mChannel.send({{"offer", offer}});
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto lastMessage = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      if (!answer.empty() && !mCandidates.empty() &&
          std::chrono::steady_clock::now() - lastMessage > kTrickleQuiet) {
        break;
      }
      const nlohmann::json message = mChannel.receive(50);
      if (message.is_object()) {
        lastMessage = std::chrono::steady_clock::now();
      }
      EXPECT_FALSE(message.is_object() && message.contains("error")) << message.dump();
      if (message.is_object() && message.contains("answer")) {
        answer = message["answer"].get<std::string>();
      } else if (message.is_object() && message.contains("candidate")) {
        const std::string candidate = message["candidate"].get<std::string>();
        if (candidate.find(" 127.0.0.1 ") != std::string::npos) {
          mCandidates.push_back(candidate);
        }
      }
    }
    if (answer.empty() || mCandidates.empty()) {
      return std::string();
    }
    std::string lines;
    for (const std::string& candidate : mCandidates) {
      lines += "a=" + candidate + "\r\n";
    }
    const size_t firstMedium = answer.find("\r\nm=");
    const size_t secondMedium =
        firstMedium == std::string::npos ? firstMedium : answer.find("\r\nm=", firstMedium + 2);
    return secondMedium == std::string::npos ? answer + lines
                                             : answer.insert(secondMedium + 2, lines);
  }

  // Stops the pipeline, which closes what it records; whether it said so.
  bool stop() {
    mChannel.send({{"stop", true}});
    return mChannel.receive(5000).is_object();
  }

 protected:
  // Runs tests/interop/script with arguments after the channel's port; the
  // script speaks webrtcbin_session.py's side of the channel.
  WebrtcbinPeer(const std::string& script, const std::vector<std::string>& arguments)
      : mProcess(command(script, mChannel.port(), arguments)) {
    mReady = mChannel.accept(10000);
  }

  LineChannel mChannel;

 private:
  static std::vector<std::string> command(const std::string& script, int port,
                                          const std::vector<std::string>& arguments) {
    // -B: the session module leaves no bytecode in the source tree.
    std::vector<std::string> command{"/usr/bin/python3", "-B",
                                     VELTO_TEST_DATA_DIR "/../interop/" + script,
                                     std::to_string(port)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  // How long webrtcbin stays quiet after its answer and a candidate before
  // the answer is taken: it trickles its candidates within milliseconds.
  static constexpr std::chrono::milliseconds kTrickleQuiet{250};

  ChildProcess mProcess;
  bool mReady = false;
  // Every loopback candidate it trickled, for every later answer too.
  std::vector<std::string> mCandidates;
};

// A SIP UAS on loopback that answers INVITEs with the SDP it is given and
// every BYE with 200.
class SipAnswerer {
 public:
  SipAnswerer() : mSocket(bindLoopback(SOCK_DGRAM, 0)) {}
  ~SipAnswerer() { ::close(mSocket); }
  SipAnswerer(const SipAnswerer&) = delete;
  SipAnswerer& operator=(const SipAnswerer&) = delete;

  int port() const { return boundPort(mSocket); }
  std::string uri() const { return "<sip:bob@127.0.0.1:" + std::to_string(port()) + ">"; }

  // The SDP of the next INVITE within ms; empty for none. BYEs are answered
  // on the way, and a retransmitted INVITE gets the last response again.
  std::string nextOffer(int ms) {
    std::string request;
    while (receive(ms, request)) {
      if (request.rfind("INVITE ", 0) == 0 && cseqOf(request) == cseqOf(mInvite)) {
        resend();
      } else if (request.rfind("INVITE ", 0) == 0) {
        mInvite = request;
        const size_t body = request.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : request.substr(body + 4);
      }
    }
    return {};
  }
  // Answers the last INVITE with sdp.
  void answer(const std::string& sdp) { respond(mInvite, sdp); }
  // Answers what comes within ms: INVITEs with sdp, BYEs without.
  void serve(int ms, const std::string& sdp) {
    std::string request;
    while (receive(ms, request)) {
      if (request.rfind("INVITE ", 0) == 0) {
        respond(request, sdp);
      }
    }
  }
  // Whether a BYE came (and was answered) so far.
  bool byeAnswered() const { return mByeAnswered; }

 private:
  static std::string cseqOf(const std::string& request) {
    const size_t at = request.find("\r\nCSeq:");
    return at == std::string::npos ? std::string()
                                   : request.substr(at, request.find("\r\n", at + 2) - at);
  }
  void resend() {
    ::sendto(mSocket, mLastResponse.data(), mLastResponse.size(), 0,
             reinterpret_cast<sockaddr*>(&mPeer), sizeof(mPeer));
  }
  bool receive(int ms, std::string& request) {
    pollfd poll{mSocket, POLLIN, 0};
    while (::poll(&poll, 1, ms) > 0) {
      char bytes[65536];
      socklen_t length = sizeof(mPeer);
      const ssize_t count = ::recvfrom(mSocket, bytes, sizeof(bytes), 0,
                                       reinterpret_cast<sockaddr*>(&mPeer), &length);
      request.assign(bytes, count > 0 ? static_cast<size_t>(count) : 0);
      if (request.rfind("BYE ", 0) == 0) {
        respond(request, "");
        mByeAnswered = true;
      } else if (request.rfind("ACK ", 0) != 0) {
        return true;
      }
    }
    return false;
  }
  void respond(const std::string& request, const std::string& sdp) {
    std::istringstream lines(request.substr(0, request.find("\r\n\r\n")));
    std::string line;
    std::string response = "SIP/2.0 200 OK\r\n";
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      const std::string name = line.substr(0, line.find(':'));
      if (name == "Via" || name == "From" || name == "Call-ID" || name == "CSeq") {
        response += line + "\r\n";
      } else if (name == "To") {
        response +=
            line + (line.find(";tag=") == std::string::npos ? ";tag=webrtcbin" : "") + "\r\n";
      }
    }
    response += "Contact: " + uri() + "\r\n";
    if (!sdp.empty()) {
      response += "Content-Type: application/sdp\r\n";
    }
    response += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    mLastResponse = response;
    resend();
  }

  const int mSocket;
  sockaddr_in mPeer{};
  std::string mInvite;
  std::string mLastResponse;
  bool mByeAnswered = false;
};

}  // namespace test_support
