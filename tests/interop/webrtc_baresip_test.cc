// Our peer connection carries audio with baresip on loopback, as a call
// from baresip to us: plain RTP and SDES-SRTP, G.711 and Opus. baresip
// plays a tone of 1500 Hz and dumps what it decodes; we send 1000 Hz and
// record what we hear; DTMF goes from us to baresip. The SIP side is the
// least a call needs: one INVITE answered with 200 OK.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libwebrtc/peer_pair.h"
#include "support/BaresipPeer.h"
#include "support/LoopbackPorts.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::scoped_refptr;

// A SIP endpoint on loopback that answers one INVITE.
class OneCallAnswerer {
 public:
  // Port 0 leaves the choice of a free port to the kernel, so test runs side by side do not
  // collide; port() reads back the number that baresip is told to dial.
  OneCallAnswerer() : socket_(test_support::bindLoopback(SOCK_DGRAM, 0)) {}
  ~OneCallAnswerer() { ::close(socket_); }

  int port() const { return test_support::boundPort(socket_); }

  // The SDP of the INVITE that came within `ms`, empty for none.
  std::string receiveOffer(int ms) {
    pollfd poll_fd{socket_, POLLIN, 0};
    // 65536 bytes hold the largest UDP datagram, so an INVITE is not cut off by the buffer.
    char bytes[65536];
    while (::poll(&poll_fd, 1, ms) > 0) {
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      const ssize_t count =
          ::recvfrom(socket_, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &length);
      // A failed receive gives a negative count, which becomes an empty message here; that fails
      // the INVITE test below and the loop polls again.
      const std::string message(bytes, count > 0 ? static_cast<size_t>(count) : 0);
      // Searching from position 0 makes rfind a plain prefix test. Datagrams that start otherwise
      // are dropped without a reply.
      if (message.rfind("INVITE ", 0) != 0) {
        continue;
      }
      // The sender's address and the headers are kept for answer(), which can run much later, once
      // the SDP answer exists.
      peer_ = from;
      const size_t end = message.find("\r\n\r\n");
      // Without a blank line `end` is npos: the whole message is kept as headers and the offer
      // comes back empty, which the test treats as no offer.
      invite_headers_ = message.substr(0, end);
      return end == std::string::npos ? std::string() : message.substr(end + 4);
    }
    return {};
  }

  // Needs an earlier receiveOffer() that returned an offer, since the reply is built from the
  // stored headers and goes to the stored address.
  void answer(const std::string& sdp) {
    std::istringstream lines(invite_headers_);
    std::string line;
    std::string response = "SIP/2.0 200 OK\r\n";
    std::getline(lines, line);  // the request line
    while (std::getline(lines, line)) {
      // getline splits at the line feed and leaves the carriage return on the line; it is dropped
      // here because each copied line gets a new CRLF.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      const std::string name = line.substr(0, line.find(':'));
      // A SIP response has to repeat these headers so that the caller can match it to its request.
      // Going line by line also keeps several Via headers, in their order.
      for (const char* copied : {"Via", "From", "Call-ID", "CSeq"}) {
        if (name == copied) {
          response += line + "\r\n";
        }
      }
      // The answering side adds its own tag to To; together with the From tag and the Call-ID it
      // identifies the dialog.
      if (name == "To") {
        response += line + ";tag=velto\r\n";
      }
    }
    // Contact tells baresip where to send later requests of this dialog, such as the ACK.
    // Content-Length counts the SDP bytes after the blank line.
    response += "Contact: <sip:velto@127.0.0.1:" + std::to_string(port()) + ">\r\n" +
                "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                "\r\n\r\n" + sdp;
    ::sendto(socket_, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
             sizeof(peer_));
  }

 private:
  const int socket_;
  sockaddr_in peer_{};
  std::string invite_headers_;
};

// The fields work in pairs: baresip_codec and codec_ids have to stand for the same codec on the
// two sides, and media_encryption has to fit security, or the call cannot be negotiated.
struct Case {
  const char* name;
  const char* baresip_codec;
  const char* codec_ids;
  test_support::MediaEncryption media_encryption;
  libwebrtc::SrtpMode security;
};

class WebrtcBaresipTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/velto_baresip_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    factory_ = libwebrtc_test::startLoopbackAudioFactory();
    ASSERT_TRUE(factory_);
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion, possibly before answerFor() has made a
    // connection, so pc_ may be null. The connection is closed before the factory that made it is
    // stopped.
    if (pc_) {
      pc_->Close();
      pc_ = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
    std::system(("rm -rf " + dir_).c_str());
  }

  // Answers the offer as the call layer does for an account without ICE.
  std::string answerFor(const std::string& offer) {
    // The track and its codecs are set up before the offer is applied, so that the answer is made
    // from them. The answer travels in a single 200 OK with no later candidates, hence the wait
    // for gathering to finish before the SDP is rewritten.
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = 1;
    configuration.srtp_mode = GetParam().security;
    configuration.bundle_policy = libwebrtc::BundlePolicy::kMaxCompat;
    pc_ = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    pc_->RegisterRTCPeerConnectionObserver(&observer_);
    auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1), "VeltoAudio");
    pc_->AddTrack(track, {});
    for (const auto& transceiver : pc_->transceivers().std_vector()) {
      factory_->SetCodecPreferences(transceiver, GetParam().codec_ids, RTCMediaType::kAudio);
      // One track on a new connection gives one transceiver; the test body later takes its
      // receiver and DTMF sender from here.
      transceiver_ = transceiver;
    }
    const auto remote = libwebrtc_test::setDescription(*pc_, false, offer, "offer");
    // ASSERT macros return without a value and do not compile in a method that returns a string,
    // so failures are recorded with EXPECT and the method goes on.
    EXPECT_TRUE(remote.ok) << remote.text;
    const auto answer = libwebrtc_test::createDescription(*pc_, false);
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_TRUE(libwebrtc_test::setDescription(*pc_, true, answer.sdp, "answer").ok);
    EXPECT_TRUE(observer_.waitGatheringComplete());
    return libwebrtc_test::withoutIce(answer.sdp, observer_.candidates.notices());
  }

  libwebrtc::RTCAudioTrack& remoteTrack() {
    // The cast relies on the transceiver being an audio one, and the call on answerFor() having
    // stored it.
    return *static_cast<libwebrtc::RTCAudioTrack*>(transceiver_->receiver()->track().get());
  }

  std::string dir_;
  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc_;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver_;
  // The connection is given this object's address, so it has to stay alive until TearDown has
  // closed pc_.
  libwebrtc_test::PeerObserver observer_;
};

TEST_P(WebrtcBaresipTest, TonesCrossBothWaysAndDtmfReachesBaresip) {
  const Case& c = GetParam();
  test_support::BaresipPeer::Options options;
  options.audioCodecs = c.baresip_codec;
  options.encryption = c.media_encryption;
  options.toneHz = 1500;
  options.record = true;
  test_support::BaresipPeer baresip(options);
  ASSERT_TRUE(baresip.ready());

  OneCallAnswerer answerer;
  // The answerer's socket is bound already, so an INVITE that arrives before receiveOffer() runs
  // waits in its queue.
  ASSERT_TRUE(baresip.dial("sip:velto@127.0.0.1:" + std::to_string(answerer.port())));
  const std::string offer = answerer.receiveOffer(5000);
  ASSERT_FALSE(offer.empty());
  answerer.answer(answerFor(offer));
  ASSERT_TRUE(baresip.waitForEvent("CALL_ESTABLISHED", 5000));

  const std::string our_wav = dir_ + "/our_tone.wav";
  const std::string heard = dir_ + "/heard.wav";
  test_support::writeToneWav(our_wav, 1000, 8000, 48000, 1000);
  auto player = factory_->GetAudioPlayer();
  ASSERT_EQ(player->PlayFile(50, our_wav, true), 0);
  ASSERT_EQ(player->RouteToCall(50, 1, false), 0);
  ASSERT_TRUE(remoteTrack().SetRecordingPath(heard));
  // A second and a half satisfies the size check below, which wants more than one second of
  // samples.
  ASSERT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(heard, 1.5)));
  remoteTrack().SetRecordingPath("");

  auto dtmf = transceiver_->sender()->dtmf_sender();
  ASSERT_TRUE(dtmf->CanInsertDtmf());
  // Two digits of 100 ms with gaps of 70 ms take about a third of a second, well inside each 3000
  // ms wait.
  ASSERT_TRUE(dtmf->InsertDtmf("7#", 100, 70));
  EXPECT_TRUE(baresip.waitForDtmf('7', 3000));
  EXPECT_TRUE(baresip.waitForDtmf('#', 3000));

  ASSERT_TRUE(baresip.hangup());
  const std::string dump = baresip.stopAndFindRecording();

  int rate = 0;
  const auto ours = test_support::readMonoWav(heard, rate);
  ASSERT_GT(ours.size(), static_cast<size_t>(rate));
  const size_t window = static_cast<size_t>(rate) / 2;
  // Only the last half second is measured, which leaves out the start of the call. At 48000 Hz,
  // 72000 samples give a window of 24000 starting at sample 48000; the size check above keeps the
  // subtraction from going below zero.
  const int16_t* tail = ours.data() + ours.size() - window;
  // The tolerance is a fifth of the level, 6400 to 9600. Looking for 1500 Hz keeps our own 1000 Hz
  // tone from passing as baresip's.
  EXPECT_NEAR(test_support::toneAmplitude(tail, window, 1500, rate), 8000, 1600)
      << "we hear baresip";
  ASSERT_FALSE(dump.empty());
  const auto theirs = test_support::readMonoWav(dump, rate);
  ASSERT_GT(theirs.size(), static_cast<size_t>(rate));
  // Its dump holds the whole call: our tone plays in part of it.
  EXPECT_NEAR(test_support::peakToneAmplitude(theirs, 1000, rate, window / 2), 8000, 1600)
      << "baresip hears us";
}

// Two codecs times two security modes. The lambda supplies the test name suffix, which GoogleTest
// wants unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Calls, WebrtcBaresipTest,
    ::testing::Values(Case{"PlainPcmu", "pcmu", "FH", test_support::MediaEncryption::None,
                           libwebrtc::SrtpMode::kNone},
                      Case{"PlainOpus", "opus", "AH", test_support::MediaEncryption::None,
                           libwebrtc::SrtpMode::kNone},
                      Case{"SdesPcmu", "pcmu", "FH", test_support::MediaEncryption::SrtpMandatory,
                           libwebrtc::SrtpMode::kSdes},
                      Case{"SdesOpus", "opus", "AH", test_support::MediaEncryption::SrtpMandatory,
                           libwebrtc::SrtpMode::kSdes}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
