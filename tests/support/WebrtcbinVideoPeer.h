#pragma once

// A GStreamer webrtcbin peer with audio and video (tests/interop/
// webrtcbin_video_peer.py) for the video call tests, driven over the line
// channel of WebrtcbinPeer.h and put behind its SipAnswerer: it sends
// Opus and SMPTE colour bars in VP8 or H264 over ICE, DTLS-SRTP and BUNDLE,
// and reports what it decodes of the video it receives.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/WebrtcbinPeer.h"

namespace test_support {

// What webrtcbin decoded so far.
struct WebrtcbinVideoReport {
  int frames = 0;
  int width = 0;
  int height = 0;
  int patternFrames = 0;  // frames that showed the module's test pattern
  int blackFrames = 0;
};

class WebrtcbinVideoPeer {
 public:
  // codec: "VP8" or "H264". It ends with its owner, or after 30 s whatever
  // happens.
  explicit WebrtcbinVideoPeer(const std::string& codec)
      : mProcess({"/usr/bin/python3", VELTO_TEST_DATA_DIR "/../interop/webrtcbin_video_peer.py",
                  std::to_string(mChannel.port()), codec}) {
    mReady = mChannel.accept(10000);
  }

  bool ready() const { return mReady; }

  // webrtcbin's answer to offer with the loopback candidates it trickled
  // within ms, written into its first m-line (the one that carries the
  // bundle's transport, RFC 8843 section 7.3); empty when it gave no
  // answer or no candidate.
  std::string answer(const std::string& offer, int ms) {
    mChannel.send({{"offer", offer}});
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      const nlohmann::json message = mChannel.receive(50);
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

  // What it decoded so far; all 0 when it did not answer.
  WebrtcbinVideoReport report() {
    mChannel.send({{"report", true}});
    nlohmann::json message;
    do {  // late candidates may come first
      message = mChannel.receive(5000);
    } while (message.is_object() && !message.contains("frames"));
    WebrtcbinVideoReport report;
    if (message.is_object()) {
      report.frames = message["frames"].get<int>();
      report.width = message["width"].get<int>();
      report.height = message["height"].get<int>();
      report.patternFrames = message["pattern"].get<int>();
      report.blackFrames = message["black"].get<int>();
    }
    return report;
  }

  // Stops the pipeline; whether it said so.
  bool stop() {
    mChannel.send({{"stop", true}});
    return mChannel.receive(5000).is_object();
  }

 private:
  LineChannel mChannel;
  ChildProcess mProcess;
  bool mReady = false;
  // Every loopback candidate it trickled, for every later answer too.
  std::vector<std::string> mCandidates;
};

}  // namespace test_support
