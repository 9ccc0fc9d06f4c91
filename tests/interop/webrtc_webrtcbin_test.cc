// Our peer connection carries Opus with a GStreamer webrtcbin peer over ICE
// and DTLS-SRTP on loopback. The peer (webrtcbin_peer.py) sends 1500 Hz and
// writes what it decodes into a WAV file; we send 1000 Hz and record what
// we hear. Offer, answer and trickled candidates pass over a TCP line
// channel, one JSON object a line; only loopback candidates are used.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "libwebrtc/peer_pair.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::scoped_refptr;
using nlohmann::json;

// The test's end of the line channel: listens on loopback, takes one peer.
class LineChannel {
 public:
  // Listening starts in the constructor, so the peer can connect before accept() is called; the
  // kernel holds the connection until then.
  LineChannel() : listener_(test_support::bindLoopback(SOCK_STREAM, 0)) { ::listen(listener_, 1); }
  ~LineChannel() {
    ::close(listener_);
    // peer_ stays -1 until a connection has been accepted, and a test can end before that.
    if (peer_ >= 0) {
      ::close(peer_);
    }
  }

  int port() const { return test_support::boundPort(listener_); }

  bool accept(int ms) {
    // Polling first puts a limit on the wait: a peer process that fails to start gives false after
    // `ms` instead of blocking the test in ::accept.
    pollfd poll_fd{listener_, POLLIN, 0};
    if (::poll(&poll_fd, 1, ms) <= 0) {
      return false;
    }
    peer_ = ::accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }

  void send(const json& message) {
    // dump() escapes line breaks inside strings, so a whole SDP stays on one line and the added
    // line feed is the sole separator. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE that would kill the test.
    const std::string line = message.dump() + "\n";
    ::send(peer_, line.data(), line.size(), MSG_NOSIGNAL);
  }

  // The next message within `ms`, null for none.
  json receive(int ms) {
    // One message may need several reads, so the deadline is fixed once and each poll gets just
    // the time that is left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // An earlier read may have brought more than one line; then the next message is taken from the
    // buffer without touching the socket.
    while (buffer_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd poll_fd{peer_, POLLIN, 0};
      char bytes[8192];
      // The time left is tested first because poll takes a negative timeout as waiting without
      // limit.
      if (left <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left)) <= 0) {
        return nullptr;
      }
      const ssize_t count = ::recv(peer_, bytes, sizeof(bytes), 0);
      // Zero means the peer closed the connection, a negative count an error; the caller sees both
      // as null, the same as a timeout.
      if (count <= 0) {
        return nullptr;
      }
      buffer_.append(bytes, static_cast<size_t>(count));
    }
    const size_t end_of_line = buffer_.find('\n');
    const std::string line = buffer_.substr(0, end_of_line);
    buffer_.erase(0, end_of_line + 1);
    // With exceptions off, a malformed line parses to a discarded value. It is not an object, so
    // relayUntil() passes over it.
    return json::parse(line, nullptr, false);
  }

 private:
  const int listener_;
  int peer_ = -1;
  // Bytes received but not yet handed out; the last line in it may be incomplete.
  std::string buffer_;
};

bool isLoopbackCandidate(const std::string& candidate) {
  return candidate.find(" 127.0.0.1 ") != std::string::npos;
}

class WebrtcbinInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto_webrtcbin_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    factory_ = libwebrtc_test::startLoopbackAudioFactory();
    ASSERT_TRUE(factory_);
    libwebrtc::RTCConfiguration pc_configuration;
    pc_configuration.call_id = 1;
    pc_configuration.srtp_mode = libwebrtc::SrtpMode::kDtls;
    pc_ = factory_->Create(pc_configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(pc_);
    pc_->RegisterRTCPeerConnectionObserver(&observer_);
    auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1), "VeltoAudio");
    // We are the offering side here, so the transceiver is created up front; the offer takes its
    // audio section and codecs from it.
    transceiver_ =
        pc_->AddTransceiver(track, libwebrtc::RTCRtpTransceiverInit::Create(
                                       libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {}));
    ASSERT_TRUE(factory_->SetCodecPreferences(transceiver_, "AH", RTCMediaType::kAudio));
  }

  void TearDown() override {
    pc_->Close();
    // Our references to the connection and the transceiver are dropped before the factory that
    // stands behind them is stopped.
    pc_ = nullptr;
    transceiver_ = nullptr;
    libwebrtc_test::stopFactory(factory_);
    std::system(("rm -rf " + dir_).c_str());
  }

  // Our candidates not yet sent go to the peer.
  void sendCandidates(LineChannel& channel) {
    // notices() holds the candidates gathered so far, not just the new ones; the index kept in
    // sent_candidates_ makes each go out once over many calls.
    const auto candidates = observer_.candidates.notices();
    for (; sent_candidates_ < candidates.size(); ++sent_candidates_) {
      const auto& candidate = candidates[sent_candidates_];
      channel.send({{"candidate", candidate.text}, {"mline", candidate.mline_index}});
    }
  }

  // Relays candidates both ways until the peer's message of `key` comes,
  // or until `done` holds.
  json relayUntil(LineChannel& channel, const std::string& key, int ms,
                  const std::function<bool()>& done = nullptr) {
    // A message with `key` is returned; a true `done` and a timeout both give null, so a caller
    // that passes `done` has to check its condition again. The key "none" serves callers that wait
    // for `done` alone.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
      sendCandidates(channel);
      // Short waits of 50 ms let the loop look at `done` and send new local candidates about
      // twenty times a second while the peer is silent.
      json message = channel.receive(50);
      if (message.is_object() && message.contains(key)) {
        return message;
      }
      // An error report fails the test with the peer's own text, but the loop still runs on to its
      // normal end.
      EXPECT_FALSE(message.is_object() && message.contains("error")) << message.dump();
      if (message.is_object() && message.contains("candidate") &&
          isLoopbackCandidate(message["candidate"])) {
        EXPECT_TRUE(pc_->AddCandidate("", message["mline"].get<int>(),
                                      message["candidate"].get<std::string>()));
      }
    }
    return nullptr;
  }

  std::string dir_;
  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc_;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver_;
  libwebrtc_test::PeerObserver observer_;
  libwebrtc_test::ReceiverObserver receiver_;
  size_t sent_candidates_ = 0;
};

TEST_F(WebrtcbinInteropTest, OpusCrossesBothWaysOverIceAndDtls) {
  // The channel comes before the child process because its port is one of the child's arguments;
  // being declared first, it is also destroyed last.
  LineChannel channel;
  const std::string peer_wav = dir_ + "/webrtcbin_heard.wav";
  // Debian's interpreter, which has the GStreamer bindings (python3-gi).
  test_support::ChildProcess peer({"/usr/bin/python3",
                                   VELTO_TEST_DATA_DIR "/../interop/webrtcbin_peer.py",
                                   std::to_string(channel.port()), "1500", peer_wav});
  ASSERT_TRUE(channel.accept(10000)) << "the webrtcbin peer did not start";
  // The observer is in place before negotiation begins, so the notice of the first packet cannot
  // be missed.
  transceiver_->receiver()->SetObserver(&receiver_);

  auto constraints = libwebrtc::RTCMediaConstraints::Create();
  constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveAudio, "true");
  const auto offer = libwebrtc_test::createDescription(*pc_, true, constraints);
  ASSERT_TRUE(offer.ok) << offer.text;
  ASSERT_TRUE(libwebrtc_test::setDescription(*pc_, true, offer.sdp, "offer").ok);
  // The offer is written before relayUntil() first sends candidates, so the peer has the offer
  // before any candidate that belongs to it.
  channel.send({{"offer", offer.sdp}});
  const json answer = relayUntil(channel, "answer", 10000);
  ASSERT_TRUE(answer.is_object()) << "no answer from webrtcbin";
  const auto applied =
      libwebrtc_test::setDescription(*pc_, false, answer["answer"].get<std::string>(), "answer");
  ASSERT_TRUE(applied.ok) << applied.text;

  const std::string our_wav = dir_ + "/our_tone.wav";
  const std::string heard = dir_ + "/heard.wav";
  test_support::writeToneWav(our_wav, 1000, 8000, 48000, 1000);
  auto player = factory_->GetAudioPlayer();
  ASSERT_EQ(player->PlayFile(60, our_wav, true), 0);
  ASSERT_EQ(player->RouteToCall(60, 1, false), 0);
  auto& remote = *static_cast<libwebrtc::RTCAudioTrack*>(transceiver_->receiver()->track().get());
  // Recording is requested before the connection is up, so it is ready when media begins.
  ASSERT_TRUE(remote.SetRecordingPath(heard));
  // ICE and DTLS, then a second and a half of media.
  relayUntil(channel, "none", 30000, [&] { return !receiver_.first_packets.notices().empty(); });
  // relayUntil() gives null whether the packet came or time ran out; this check tells the two
  // apart.
  ASSERT_TRUE(receiver_.first_packets.waitFor(1));
  // The result is dropped: a recording that stayed too short shows up in the size check below.
  relayUntil(channel, "none", 30000, libwebrtc_test::recordingGrew(heard, 1.5));
  remote.SetRecordingPath("");
  channel.send({{"stop", true}});
  // The peer's WAV file is read further down, so the test first waits for its word that it has
  // stopped.
  ASSERT_TRUE(relayUntil(channel, "stopped", 5000).is_object());

  const auto states = observer_.ice.notices();
  ASSERT_FALSE(states.empty());
  // Checking has to come first, while connected may stand anywhere in the list, because further
  // states can follow it.
  EXPECT_EQ(states.front(), static_cast<int>(libwebrtc::RTCIceConnectionState::kChecking));
  EXPECT_NE(std::find(states.begin(), states.end(),
                      static_cast<int>(libwebrtc::RTCIceConnectionState::kConnected)),
            states.end());
  int rate = 0;
  const auto ours = test_support::readMonoWav(heard, rate);
  ASSERT_GT(ours.size(), static_cast<size_t>(rate / 2));
  // The expected 8192 is a quarter of full scale, 32768 / 4, and 1600 allows 6592 to 9792. The
  // peak over windows of a quarter second (12000 samples at 48000 Hz) is taken because the tone
  // need not fill the whole recording.
  EXPECT_NEAR(test_support::peakToneAmplitude(ours, 1500, rate, rate / 4), 8192, 1600)
      << "we hear webrtcbin";
  // Reading the second file overwrites `rate`, so the size check and window below follow the
  // peer's own sample rate.
  const auto theirs = test_support::readMonoWav(peer_wav, rate);
  ASSERT_GT(theirs.size(), static_cast<size_t>(rate / 2));
  EXPECT_NEAR(test_support::peakToneAmplitude(theirs, 1000, rate, rate / 4), 8000, 1600)
      << "webrtcbin hears us";
}

}  // namespace
