// The WebRTC call leg calls a GStreamer webrtcbin peer (tests/interop/
// webrtcbin_peer.py) over ICE, DTLS-SRTP, BUNDLE and Opus, in a network
// namespace of the test's own. webrtcbin speaks no SIP: the test answers
// the leg's INVITEs itself with webrtcbin's answer, into which it writes
// the candidates webrtcbin trickled.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "libwebrtc/peer_pair.h"
#include "resiprocate/recon/WebRtcUserAgent.hxx"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace recon {
namespace {

using nlohmann::json;
using test::Record;
using test::WebRtcUserAgent;

// The test's end of webrtcbin_peer.py's line channel: one JSON object a
// line over TCP on loopback.
class LineChannel {
 public:
  // The port is left to the kernel (0), so runs side by side don't collide; port() reads back the
  // number, which the peer gets on its command line.
  LineChannel() : mListener(test_support::bindLoopback(SOCK_STREAM, 0)) { ::listen(mListener, 1); }
  ~LineChannel() {
    ::close(mListener);
    // mPeer stays -1 until accept() succeeds, so a channel that no peer joined closes only its
    // listener.
    if (mPeer >= 0) {
      ::close(mPeer);
    }
  }

  int port() const { return test_support::boundPort(mListener); }
  bool accept(int ms) {
    pollfd poll{mListener, POLLIN, 0};
    mPeer = ::poll(&poll, 1, ms) > 0 ? ::accept(mListener, nullptr, nullptr) : -1;
    return mPeer >= 0;
  }
  void send(const json& message) {
    // dump() escapes line breaks inside strings, so an SDP full of CRLFs still travels as one line
    // and the "\n" added here is the only one. MSG_NOSIGNAL turns a write to a closed peer into an
    // error return instead of a SIGPIPE that would end the test process.
    const std::string line = message.dump() + "\n";
    ::send(mPeer, line.data(), line.size(), MSG_NOSIGNAL);
  }
  // The next message within ms; null for none.
  json receive(int ms) {
    // TCP keeps no message borders: one recv may bring half a line or several. Reading goes on
    // until mBuffer holds a line break, and ms applies to each wait for more bytes. Lines already
    // buffered are handed out without touching the socket.
    while (mBuffer.find('\n') == std::string::npos) {
      pollfd poll{mPeer, POLLIN, 0};
      char bytes[8192];
      const ssize_t count =
          ::poll(&poll, 1, ms) > 0 ? ::recv(mPeer, bytes, sizeof(bytes), 0) : ssize_t(0);
      // A timeout counts as 0 bytes, like a closed connection, and both give null. A partial line
      // stays in mBuffer for the next call.
      if (count <= 0) {
        return nullptr;
      }
      mBuffer.append(bytes, static_cast<size_t>(count));
    }
    const size_t end = mBuffer.find('\n');
    const std::string line = mBuffer.substr(0, end);
    mBuffer.erase(0, end + 1);
    // With exceptions off, a malformed line gives a discarded value. Like null, it fails
    // is_object(), which callers test before looking at keys.
    return json::parse(line, nullptr, false);
  }

 private:
  const int mListener;
  int mPeer = -1;
  std::string mBuffer;
};

// A SIP UAS on loopback that answers every INVITE with one SDP and every
// BYE with 200.
class SipAnswerer {
 public:
  SipAnswerer() : mSocket(test_support::bindLoopback(SOCK_DGRAM, 0)) {}
  ~SipAnswerer() { ::close(mSocket); }

  int port() const { return test_support::boundPort(mSocket); }
  std::string uri() const { return "<sip:bob@127.0.0.1:" + std::to_string(port()) + ">"; }

  // The SDP of the next INVITE within ms; empty for none. Other requests
  // are answered on the way.
  std::string nextOffer(int ms) {
    std::string request;
    while (receive(ms, request)) {
      if (request.rfind("INVITE ", 0) == 0) {
        // Kept because the 200 can't be written yet: the offer must first go to webrtcbin, and
        // answer() later copies this request's headers.
        mInvite = request;
        const size_t body = request.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : request.substr(body + 4);
      }
    }
    return {};
  }
  // Answers the last INVITE with sdp.
  void answer(const std::string& sdp) { respond(mInvite, sdp); }
  // Answers what comes within ms: re-INVITEs with sdp, BYE without.
  void serve(int ms, const std::string& sdp) {
    std::string request;
    // ms is a quiet time rather than a total: each request that arrives starts the wait anew, so
    // serve(1000, sdp) returns after a second without one.
    while (receive(ms, request)) {
      if (request.rfind("INVITE ", 0) == 0) {
        respond(request, sdp);
      }
    }
  }

 private:
  bool receive(int ms, std::string& request) {
    pollfd poll{mSocket, POLLIN, 0};
    while (::poll(&poll, 1, ms) > 0) {
      // Larger than the biggest UDP payload, so no request is cut short.
      char bytes[65536];
      // recvfrom overwrites length with the size of the sender's address, so it is set again for
      // each datagram. mPeer then holds the latest sender, which is where respond() sends.
      socklen_t length = sizeof(mPeer);
      const ssize_t count = ::recvfrom(mSocket, bytes, sizeof(bytes), 0,
                                       reinterpret_cast<sockaddr*>(&mPeer), &length);
      request.assign(bytes, count > 0 ? static_cast<size_t>(count) : 0);
      if (request.rfind("BYE ", 0) == 0) {
        // BYE is answered here, so neither nextOffer() nor serve() sees it. An ACK is dropped,
        // since SIP sends no response to one.
        respond(request, "");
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
    // Skips the request line; the header lines follow.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      const std::string name = line.substr(0, line.find(':'));
      // The caller matches a response to its transaction and dialog by these headers, so they go
      // back unchanged and in the order received. Names are compared exactly, in their long form.
      if (name == "Via" || name == "From" || name == "Call-ID" || name == "CSeq") {
        response += line + "\r\n";
      } else if (name == "To") {
        // The first INVITE has no To tag and gets the fixed one; a request inside the dialog
        // already carries it and keeps it. A repeated INVITE therefore gets the same tag and stays
        // in the same dialog.
        response +=
            line + (line.find(";tag=") == std::string::npos ? ";tag=webrtcbin" : "") + "\r\n";
      }
    }
    response += "Contact: " + uri() + "\r\n";
    if (!sdp.empty()) {
      response += "Content-Type: application/sdp\r\n";
    }
    response += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    ::sendto(mSocket, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&mPeer),
             sizeof(mPeer));
  }

  const int mSocket;
  sockaddr_in mPeer{};
  std::string mInvite;
};

// webrtcbin's answer with the loopback candidates it trickled within ms
// written into its m-line (one audio m-line, bundled).
std::string answerWithCandidates(LineChannel& channel, int ms) {
  std::string answer;
  std::vector<std::string> candidates;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Runs for the whole of ms even when the answer is there, because candidates come one by one and
  // no message read here marks the last.
  while (std::chrono::steady_clock::now() < end) {
    const json message = channel.receive(50);
    EXPECT_FALSE(message.is_object() && message.contains("error")) << message.dump();
    if (message.is_object() && message.contains("answer")) {
      answer = message["answer"].get<std::string>();
    } else if (message.is_object() && message.contains("candidate")) {
      const std::string candidate = message["candidate"].get<std::string>();
      // The test's traffic stays on loopback, so candidates with other addresses are left out.
      if (candidate.find(" 127.0.0.1 ") != std::string::npos) {
        candidates.push_back(candidate);
      }
    }
  }
  std::string lines;
  for (const std::string& candidate : candidates) {
    lines += "a=" + candidate + "\r\n";
  }
  // Appending at the end puts the candidates into the m-line only because there is just one, the
  // last section of the SDP. Without an answer or without a candidate the result is empty, which
  // the test takes as failure.
  return answer.empty() || candidates.empty() ? std::string() : answer + lines;
}

TEST(WebRtcCallWithWebrtcbin, OpusCrossesBothWaysOverIceDtlsAndBundle) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, and dir is
  // copied from it afterwards.
  char pattern[] = "/tmp/velto_leg_webrtcbin_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // An ASSERT that fails in the lambda leaves only the lambda, so the directory is still removed
  // below. A non-empty result is the reason for skipping the test.
  const std::string whyNot = test_support::runInPrivateNetwork([&dir] {
    LineChannel channel;
    const std::string peerHeard = dir + "/webrtcbin_heard.wav";
    // Debian's interpreter, which has the GStreamer bindings (python3-gi).
    test_support::ChildProcess peer({"/usr/bin/python3",
                                     VELTO_TEST_DATA_DIR "/../interop/webrtcbin_peer.py",
                                     std::to_string(channel.port()), "1500", peerHeard});
    ASSERT_TRUE(channel.accept(10000)) << "the webrtcbin peer did not start";

    WebRtcUserAgent alice;
    ASSERT_TRUE(alice.start("alice", [](ConversationProfile& profile) {
      profile.audioCodecs = {'A', 'H'};
      profile.setSecureMediaMode(ConversationProfile::Dtls);
      profile.iceEnabled = true;
      profile.rtcpMuxEnabled = true;
      profile.avpfEnabled = true;
    }));
    SipAnswerer bob;
    const ParticipantHandle call = alice.manager().createRemoteParticipant(
        resip::NameAddr(resip::Data(bob.uri())), false, alice.account(), {}, "");
    const std::string offer = bob.nextOffer(10000);
    // Shows that the profile settings above reached the SDP: UDP/TLS/RTP/SAVPF is RTP keyed by
    // DTLS with RTCP feedback.
    ASSERT_NE(offer.find("a=group:BUNDLE"), std::string::npos) << offer;
    ASSERT_NE(offer.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << offer;
    channel.send({{"offer", offer}});
    const std::string answer = answerWithCandidates(channel, 1500);
    ASSERT_FALSE(answer.empty()) << "no answer with candidates from webrtcbin";
    bob.answer(answer);
    ASSERT_TRUE(alice.manager().waitFor("onParticipantConnected", call)) << alice.manager().names();

    const std::string ourTone = dir + "/ours.wav";
    const std::string heard = dir + "/heard.wav";
    test_support::writeToneWav(ourTone, 1000, 8000, 48000, 1000);
    alice.manager().playFileOrTone(call, ourTone, 0, 0);
    alice.manager().recordParticipant(call, heard);
    // Answers the leg's offer after ICE while the media flows.
    bob.serve(1000, answer);
    EXPECT_TRUE(alice.manager().waitFor("onFirstRtpPacketReceived", call));
    EXPECT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(heard, 1.5)));
    alice.manager().stopRecordParticipant(call);
    channel.send({{"stop", true}});
    // The peer's recording is read only after it has replied to the stop. No reply within 5 s
    // gives null and fails here.
    EXPECT_TRUE(channel.receive(5000).is_object());
    alice.manager().destroyParticipant(call);
    bob.serve(500, answer);

    int rate = 0;
    const auto ours = test_support::readMonoWav(heard, rate);
    // rate is filled in by readMonoWav, so this asks for more than one second of sound: at 16000
    // Hz, over 16000 samples. The two recordings are searched for different tones, 1500 here and
    // 1000 below, so a side that only hears itself doesn't pass.
    ASSERT_GT(ours.size(), static_cast<size_t>(rate));
    EXPECT_GT(test_support::peakToneAmplitude(ours, 1500, rate, rate / 4), 2000)
        << "we hear webrtcbin";
    const auto theirs = test_support::readMonoWav(peerHeard, rate);
    ASSERT_GT(theirs.size(), static_cast<size_t>(rate));
    EXPECT_GT(test_support::peakToneAmplitude(theirs, 1000, rate, rate / 4), 2000)
        << "webrtcbin hears us";
  });
  std::system(("rm -rf " + dir).c_str());
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

}  // namespace
}  // namespace recon
