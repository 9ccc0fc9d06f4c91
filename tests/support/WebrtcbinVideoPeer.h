#pragma once

// A GStreamer webrtcbin peer with audio and video (tests/interop/
// webrtcbin_video_peer.py) for the video call tests, put behind the
// SipAnswerer of WebrtcbinPeer.h: it answers as WebrtcbinPeer does, sends
// Opus and SMPTE colour bars in VP8 or H264 over ICE, DTLS-SRTP and BUNDLE,
// and reports what it decodes of the video it receives.

#include <nlohmann/json.hpp>
#include <string>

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

class WebrtcbinVideoPeer : public WebrtcbinPeer {
 public:
  // codec: "VP8" or "H264". It ends with its owner, or after 30 s whatever
  // happens.
  explicit WebrtcbinVideoPeer(const std::string& codec)
      : WebrtcbinPeer("webrtcbin_video_peer.py", {codec}) {}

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
};

}  // namespace test_support
