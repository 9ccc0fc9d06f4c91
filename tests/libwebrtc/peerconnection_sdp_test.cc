/*
 * Checks, as text, the session descriptions that one peer connection writes, with no second
 * connection and no media. A test makes a connection, then either asks it for an offer or hands it
 * a SIP peer's offer through answer(), and looks for lines in the result with the search helpers
 * below. Before a test goes on to a second offer it applies the first descriptions with
 * setDescription, since the connection carries its transceivers and m-lines from one description
 * to the next. The fixture owns the factory and closes the connection at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_pair.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::scoped_refptr;
using libwebrtc_test::Result;

// Matches a whole line, since there must be line ends on both sides of it. The first line of a
// description has none before it and cannot be found this way.
bool hasLine(const std::string& sdp, const std::string& line) {
  return sdp.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Finds a line by its beginning. Callers add a space where a number must be complete: "m=video 0 "
// means port 0.
bool hasLineStarting(const std::string& sdp, const std::string& start) {
  return sdp.find("\r\n" + start) != std::string::npos;
}

// The value of the first "a=<name>:" line after `from`.
std::string attribute(const std::string& sdp, const std::string& name, size_t from = 0) {
  const size_t start = sdp.find("a=" + name + ":", from);
  if (start == std::string::npos) {
    return {};
  }
  // The 3 counts "a=" and ":", so for "mid" found at 10 the value starts at 16.
  const size_t value = start + name.size() + 3;
  return sdp.substr(value, sdp.find("\r\n", value) - value);
}

class PeerConnectionSdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = libwebrtc_test::startLoopbackAudioFactory();
    ASSERT_TRUE(factory_);
  }

  void TearDown() override {
    if (pc_) {
      pc_->Close();
      pc_ = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
  }

  // May be called again within a test. It replaces pc_, so the loops below close the old
  // connection before the next round.
  void create(libwebrtc::SrtpMode security, bool with_track = true) {
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = 7;
    configuration.srtp_mode = security;
    configuration.bundle_policy = libwebrtc::BundlePolicy::kMaxCompat;
    pc_ = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(pc_);
    // Without a track the connection has no transceiver yet, so an audio m-line has to come from
    // the receive constraints.
    if (with_track) {
      auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1), "VeltoAudio");
      auto init = libwebrtc::RTCRtpTransceiverInit::Create(
          libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {});
      transceiver_ = pc_->AddTransceiver(track, init);
      ASSERT_TRUE(transceiver_);
    }
  }

  // Audio is asked for in each case, and an unwanted video is written out as "false" rather than
  // left out. `restart` adds the request for new ICE credentials.
  scoped_refptr<libwebrtc::RTCMediaConstraints> receiveConstraints(bool video,
                                                                   bool restart = false) {
    auto constraints = libwebrtc::RTCMediaConstraints::Create();
    constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveAudio,
                                        "true");
    constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveVideo,
                                        video ? "true" : "false");
    if (restart) {
      constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kIceRestart, "true");
    }
    return constraints;
  }

  // The answer to a SIP peer's offer.
  Result answer(const std::string& offer) {
    const Result remote = libwebrtc_test::setDescription(*pc_, false, offer, "offer");
    // The failed Result is passed on, so a caller's check of `ok` covers both steps. The answer is
    // created but not set locally; a test that continues must do that itself.
    if (!remote.ok) {
      return remote;
    }
    return libwebrtc_test::createDescription(*pc_, false);
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc_;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver_;
};

// The audio section comes from the transceiver with its track and takes mid 0. The video section
// exists because of the constraint, has no track and is therefore recvonly, with mid 1. Nothing
// has been set locally, so no address is gathered yet and the lines show port 9 and 0.0.0.0.
TEST_F(PeerConnectionSdpTest, OfferHasWebRtcShape) {
  create(libwebrtc::SrtpMode::kNone);
  const Result offer = libwebrtc_test::createDescription(*pc_, true, receiveConstraints(true));
  ASSERT_TRUE(offer.ok) << offer.text;
  const std::string& sdp = offer.sdp;
  EXPECT_EQ(sdp.rfind("v=0\r\no=- ", 0), 0u);
  for (const char* line : {"s=-",
                           "t=0 0",
                           "a=group:BUNDLE 0 1",
                           "a=extmap-allow-mixed",
                           "a=msid-semantic: WMS",
                           "m=audio 9 RTP/AVPF 111 0 8 110 126",
                           "c=IN IP4 0.0.0.0",
                           "a=rtcp:9 IN IP4 0.0.0.0",
                           "a=ice-options:trickle",
                           "a=mid:0",
                           "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                           "a=sendrecv",
                           "a=msid:- VeltoAudio",
                           "a=rtcp-mux",
                           "a=rtpmap:111 opus/48000/2",
                           "a=rtcp-fb:111 transport-cc",
                           "a=fmtp:111 minptime=10;useinbandfec=1",
                           "a=rtpmap:0 PCMU/8000",
                           "a=rtpmap:8 PCMA/8000",
                           "a=rtpmap:110 telephone-event/48000",
                           "a=rtpmap:126 telephone-event/8000",
                           "m=video 9 RTP/AVPF 96 102 104 106",
                           "a=mid:1",
                           "a=recvonly",
                           "a=rtcp-fb:96 ccm fir",
                           "a=rtcp-fb:96 nack pli"}) {
    EXPECT_TRUE(hasLine(sdp, line)) << line << "\n" << sdp;
  }
  // ICE asks for at least 4 characters of ufrag and 22 of password; the ufrag is expected at
  // exactly that minimum.
  EXPECT_EQ(attribute(sdp, "ice-ufrag").size(), 4u);
  EXPECT_GE(attribute(sdp, "ice-pwd").size(), 22u);
  // The value reads like "1234 cname:x". Cutting it at the first space gives the number, which
  // must come back on an msid line that ties the stream to the track label.
  const std::string ssrc = attribute(sdp, "ssrc");
  EXPECT_NE(ssrc.find(" cname:"), std::string::npos);
  EXPECT_TRUE(hasLine(sdp, "a=ssrc:" + ssrc.substr(0, ssrc.find(' ')) + " msid:- VeltoAudio"));
  EXPECT_FALSE(hasLineStarting(sdp, "a=fingerprint"));
  EXPECT_FALSE(hasLineStarting(sdp, "a=crypto"));
}

TEST_F(PeerConnectionSdpTest, CodecPreferencesAndConstraintsShapeTheOffer) {
  create(libwebrtc::SrtpMode::kNone);
  // The letters fix both choice and order: with "GFH", PCMA (8) comes ahead of PCMU (0) and opus
  // (111) disappears, while both telephone-event formats stay.
  ASSERT_TRUE(factory_->SetCodecPreferences(transceiver_, "GFH", RTCMediaType::kAudio));
  const Result offer = libwebrtc_test::createDescription(*pc_, true, receiveConstraints(false));
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_TRUE(hasLine(offer.sdp, "m=audio 9 RTP/AVPF 8 0 110 126"));
  EXPECT_FALSE(hasLineStarting(offer.sdp, "m=video"));
  EXPECT_TRUE(hasLine(offer.sdp, "a=group:BUNDLE 0"));

  // The offer has to be applied before the restart, so that there are credentials in use for the
  // second offer to replace.
  ASSERT_TRUE(libwebrtc_test::setDescription(*pc_, true, offer.sdp, "offer").ok);
  const Result restart =
      libwebrtc_test::createDescription(*pc_, true, receiveConstraints(false, true));
  ASSERT_TRUE(restart.ok) << restart.text;
  EXPECT_NE(attribute(restart.sdp, "ice-ufrag"), attribute(offer.sdp, "ice-ufrag"));
  EXPECT_NE(attribute(restart.sdp, "ice-pwd"), attribute(offer.sdp, "ice-pwd"));
}

TEST_F(PeerConnectionSdpTest, OfferWithoutTrackReceivesOnly) {
  create(libwebrtc::SrtpMode::kNone, false);
  const Result offer = libwebrtc_test::createDescription(*pc_, true, receiveConstraints(false));
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_TRUE(hasLine(offer.sdp, "a=recvonly"));
  EXPECT_FALSE(hasLineStarting(offer.sdp, "a=ssrc"));
  // Creating the offer added the transceiver by itself, since the test made none.
  EXPECT_EQ(pc_->transceivers().size(), 1u);
}

// How the connection answers what SIP peers offer.
TEST_F(PeerConnectionSdpTest, AnswersSipOffersMediaLineByMediaLine) {
  struct Case {
    const char* name;
    std::string media;  // the offer after its session lines
    // Whole lines of the answer, while `absent` holds line beginnings, so that "a=rtpmap:96" rules
    // out any mapping of 96.
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const std::string session =
      "v=0\r\no=phone 1 1 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
  // A refused m-line is still a successful answer, with port 0 in place of 9. An accepted one
  // keeps the offer's order and loses the formats that are not supported: 0 8 18 101 becomes 0 8
  // 101. When none is usable, the first format alone is repeated, so 18 4 becomes 18.
  // telephone-event does not count as usable on its own, as it carries no speech.
  const Case cases[] = {
      {"plain phone",
       "m=audio 4000 RTP/AVP 0 8 18 101\r\na=rtpmap:101 telephone-event/8000\r\n"
       "a=fmtp:101 0-15\r\na=ptime:20\r\n",
       {"m=audio 9 RTP/AVP 0 8 101", "a=rtpmap:101 telephone-event/8000", "a=sendrecv",
        "a=rtcp:9 IN IP4 0.0.0.0"},
       {"a=rtcp-mux", "a=group:BUNDLE 0"}},
      {"phone that only receives",
       "m=audio 4000 RTP/AVPF 8\r\na=recvonly\r\na=rtcp-mux\r\n",
       {"m=audio 9 RTP/AVPF 8", "a=sendonly", "a=rtcp-mux"},
       {}},
      {"codec order of the offer",
       "m=audio 4000 RTP/AVP 8 111 0\r\na=rtpmap:111 opus/48000/2\r\n",
       {"m=audio 9 RTP/AVP 8 111 0"},
       {}},
      {"mono opus is no RFC 7587 opus",
       "m=audio 4000 RTP/AVP 96 0\r\na=rtpmap:96 opus/48000\r\n",
       {"m=audio 9 RTP/AVP 0"},
       {"a=rtpmap:96"}},
      {"unknown profile", "m=audio 4000 RTP/XYZ 0\r\n", {"m=audio 0 RTP/XYZ 0"}, {"a=sendrecv"}},
      {"unknown codecs only", "m=audio 4000 RTP/AVP 18 4\r\n", {"m=audio 0 RTP/AVP 18"}, {}},
      {"telephone-event only",
       "m=audio 4000 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000\r\n",
       {"m=audio 0 RTP/AVP 101"},
       {}},
      {"video and data besides audio",
       "m=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n"
       "m=application 5000 UDP/DTLS/SCTP webrtc-datachannel\r\n",
       // As in WebRTC, the offer makes a transceiver that receives the video.
       {"m=audio 9 RTP/AVP 0", "m=video 9 RTP/AVP 96", "a=recvonly",
        "m=application 0 UDP/DTLS/SCTP webrtc-datachannel"},
       {}},
      {"secured media on a plain connection",
       "m=audio 4000 RTP/SAVP 0\r\n"
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n",
       {"m=audio 0 RTP/SAVP 0"},
       {"a=crypto"}},
  };
  for (const Case& c : cases) {
    create(libwebrtc::SrtpMode::kNone);
    const Result result = answer(session + c.media);
    ASSERT_TRUE(result.ok) << c.name << ": " << result.text;
    for (const std::string& line : c.expected) {
      EXPECT_TRUE(hasLine(result.sdp, line)) << c.name << ": " << line << "\n" << result.sdp;
    }
    for (const std::string& line : c.absent) {
      EXPECT_FALSE(hasLineStarting(result.sdp, line)) << c.name << ": " << line;
    }
    pc_->Close();
  }
}

// A SIP peer's offer of audio and video (port `video_port`, 0 to have it
// refused); with `video_mid`, its m-lines are named "a" and that, else by
// their places.
std::string sipOffer(int video_port, const std::string& video_mid = "") {
  // With port 4002 and "w" the m-lines carry a=mid:a and a=mid:w; with an empty name neither gets
  // a mid line.
  const bool named = !video_mid.empty();
  return "v=0\r\no=phone 1 1 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 0\r\n" +
         std::string(named ? "a=mid:a\r\n" : "") + "m=video " + std::to_string(video_port) +
         " RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n" + (named ? "a=mid:" + video_mid + "\r\n" : "");
}

size_t mediaLines(const std::string& sdp) {
  size_t count = 0;
  // Searching for the line end as well keeps an "m=" inside a line from counting. The first m-line
  // is found too, because session lines precede it.
  for (size_t at = sdp.find("\r\nm="); at != std::string::npos; at = sdp.find("\r\nm=", at + 1)) {
    ++count;
  }
  return count;
}

// A peer's offer that rejects video (port 0) stops the transceiver made for
// it: the answer and this side's next offer keep the m-line rejected, and
// the next offer makes no transport for it.
TEST_F(PeerConnectionSdpTest, ARejectedMediaLineStaysRejectedInTheNextOffer) {
  create(libwebrtc::SrtpMode::kNone);
  const Result answered = answer(sipOffer(0));
  ASSERT_TRUE(answered.ok) << answered.text;
  EXPECT_TRUE(hasLineStarting(answered.sdp, "m=video 0 ")) << answered.sdp;
  ASSERT_TRUE(libwebrtc_test::setDescription(*pc_, true, answered.sdp, "answer").ok);
  const Result offer = libwebrtc_test::createDescription(*pc_, true);
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_TRUE(hasLineStarting(offer.sdp, "m=video 0 ")) << offer.sdp;
  // Searching from the m=video line skips the audio section's ufrag. Video comes last, so an empty
  // result means that its section has none.
  EXPECT_EQ(attribute(offer.sdp, "ice-ufrag", offer.sdp.find("m=video")), "") << offer.sdp;
}

// RFC 8829 section 5.2.2, RFC 3264 section 8.1: once both sides reject an
// m-line, the next video stream, offered by either side, takes its place
// and the stopped transceiver is gone, so a peer that takes one video
// stream gets no second video m-line. This side's stream takes a new mid.
TEST_F(PeerConnectionSdpTest, ANewStreamTakesTheRejectedMediaLinesPlace) {
  struct Case {
    const char* name;
    bool peerOffers;
    const char* refusedMid;  // empty: the peer names no m-line
    const char* mid;         // of the new stream
  };
  // The expected mid depends on who names the stream. This side picks a number, and the peer's
  // names a and v leave "0" free. A peer that names nothing gets the place, "1", and a peer that
  // names its new stream gets that name, "w".
  const Case cases[] = {{"ThisSideOffers", false, "v", "0"},
                        {"ThePeerOffersByPlace", true, "", "1"},
                        {"ThePeerOffersByMid", true, "v", "w"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    create(libwebrtc::SrtpMode::kNone);
    const Result refused = answer(sipOffer(0, c.refusedMid));
    ASSERT_TRUE(refused.ok) << refused.text;
    ASSERT_TRUE(libwebrtc_test::setDescription(*pc_, true, refused.sdp, "answer").ok);
    // Added after the refusal is settled; this transceiver, not the stopped one, must end up on
    // the video m-line.
    const auto video = pc_->AddTransceiver(RTCMediaType::kVideo);
    ASSERT_TRUE(video);
    // When the peer names no m-line, c.mid is what is expected back rather than what is sent.
    const std::string newMid = c.refusedMid[0] != '\0' ? c.mid : "";
    const Result result = c.peerOffers ? answer(sipOffer(4002, newMid))
                                       : libwebrtc_test::createDescription(*pc_, true);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(mediaLines(result.sdp), 2u) << result.sdp;
    EXPECT_TRUE(hasLineStarting(result.sdp, "m=video ")) << result.sdp;
    EXPECT_FALSE(hasLineStarting(result.sdp, "m=video 0 ")) << result.sdp;
    const auto transceivers = pc_->transceivers().std_vector();
    ASSERT_EQ(transceivers.size(), 2u);
    // Compares the objects themselves: the second of the two is the transceiver just added, so the
    // stopped one has left the list.
    EXPECT_EQ(transceivers[1], video);
    EXPECT_EQ(video->mid().std_string(), c.mid);
    pc_->Close();
    pc_ = nullptr;
  }
}

// A SIP peer's answer to an offer of audio and video that refuses the video.
const char kVideoRefused[] =
    "v=0\r\no=phone 1 1 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVPF 0\r\nm=video 0 RTP/AVPF 96\r\n";

// Starting point for tests of what follows a refusal. refuseVideo() must run first; video_ then
// holds the transceiver of the refused m-line.
class VideoRefusedTest : public PeerConnectionSdpTest {
 protected:
  // This side offers audio and video; the peer's answer refuses the video.
  void refuseVideo() {
    create(libwebrtc::SrtpMode::kNone);
    // Added after the audio transceiver from create(), so video is the second m-line, the order in
    // which kVideoRefused answers.
    video_ = pc_->AddTransceiver(RTCMediaType::kVideo);
    ASSERT_TRUE(video_);
    const Result offer = libwebrtc_test::createDescription(*pc_, true);
    ASSERT_TRUE(offer.ok) << offer.text;
    ASSERT_TRUE(libwebrtc_test::setDescription(*pc_, true, offer.sdp, "offer").ok);
    const Result answer = libwebrtc_test::setDescription(*pc_, false, kVideoRefused, "answer");
    ASSERT_TRUE(answer.ok) << answer.text;
  }

  scoped_refptr<libwebrtc::RTCRtpTransceiver> video_;
};

// RFC 8829 sections 5.10 and 5.11: the video m-line the answer refuses
// stops its transceiver, so the next offer (a hold, say) keeps it refused,
// without a transport, and starts no video nobody asked for.
TEST_F(VideoRefusedTest, TheNextOfferKeepsTheRefusedMediaLineRejected) {
  refuseVideo();
  EXPECT_EQ(video_->direction(), libwebrtc::RTCRtpTransceiverDirection::kStopped);
  EXPECT_EQ(video_->current_direction(), libwebrtc::RTCRtpTransceiverDirection::kStopped);
  const Result offer = libwebrtc_test::createDescription(*pc_, true, receiveConstraints(false));
  ASSERT_TRUE(offer.ok) << offer.text;
  // Still two m-lines: a refused one keeps its place in later offers, because m-lines are matched
  // by position.
  EXPECT_EQ(mediaLines(offer.sdp), 2u) << offer.sdp;
  EXPECT_TRUE(hasLineStarting(offer.sdp, "m=video 0 ")) << offer.sdp;
  EXPECT_EQ(attribute(offer.sdp, "ice-ufrag", offer.sdp.find("m=video")), "") << offer.sdp;
  // Mid 1 is out of the bundle, as a refused section has no media to share a transport for.
  EXPECT_TRUE(hasLine(offer.sdp, "a=group:BUNDLE 0")) << offer.sdp;
}

// RFC 8829 section 5.2.2: a video stream added later takes the refused
// m-line's place, with a new mid, rather than a second video m-line.
TEST_F(VideoRefusedTest, ANewStreamTakesTheRefusedMediaLinesPlace) {
  refuseVideo();
  const auto video = pc_->AddTransceiver(RTCMediaType::kVideo);
  ASSERT_TRUE(video);
  const Result offer = libwebrtc_test::createDescription(*pc_, true);
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_EQ(mediaLines(offer.sdp), 2u) << offer.sdp;
  EXPECT_TRUE(hasLineStarting(offer.sdp, "m=video 9 ")) << offer.sdp;
  // Mids 0 and 1 went to the first offer, and reusing the place does not bring its old mid back.
  EXPECT_TRUE(hasLine(offer.sdp, "a=mid:2")) << offer.sdp;
  const auto transceivers = pc_->transceivers().std_vector();
  ASSERT_EQ(transceivers.size(), 2u);
  EXPECT_EQ(transceivers[1], video);
}

TEST_F(PeerConnectionSdpTest, SecuredOffersCarryTheirKeys) {
  struct Case {
    const char* name;
    libwebrtc::SrtpMode security;
    bool aes128_sha1_32;
    std::vector<std::string> starts;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"dtls",
       libwebrtc::SrtpMode::kDtls,
       false,
       {"m=audio 9 UDP/TLS/RTP/SAVPF ", "a=fingerprint:sha-256 ", "a=setup:actpass"},
       {"a=crypto"}},
      {"sdes",
       libwebrtc::SrtpMode::kSdes,
       true,
       {"m=audio 9 RTP/SAVPF ",
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:"},
       {"a=fingerprint", "a=setup"}},
      {"sdes without the 32-bit tag",
       libwebrtc::SrtpMode::kSdes,
       false,
       {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"},
       {"a=crypto:2"}},
  };
  for (const Case& c : cases) {
    // create() is passed over because it cannot set the 32-bit tag option. There is no track here,
    // so the audio m-line comes from the receive constraints.
    libwebrtc::RTCConfiguration configuration;
    configuration.srtp_mode = c.security;
    configuration.srtp_aes128_sha1_32 = c.aes128_sha1_32;
    pc_ = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    const Result offer = libwebrtc_test::createDescription(*pc_, true, receiveConstraints(false));
    ASSERT_TRUE(offer.ok) << c.name << ": " << offer.text;
    for (const std::string& start : c.starts) {
      EXPECT_TRUE(hasLineStarting(offer.sdp, start)) << c.name << ": " << start;
    }
    for (const std::string& start : c.absent) {
      EXPECT_FALSE(hasLineStarting(offer.sdp, start)) << c.name << ": " << start;
    }
    // SDES keys are 30 random bytes in base64.
    const std::string crypto = attribute(offer.sdp, "crypto");
    // The DTLS case has no crypto line and is skipped. For "1 AES_CM_128_HMAC_SHA1_80 inline:" and
    // its key the value is 73 long; "inline:" starts at 26 and takes 7, and 73 - 26 - 7 leaves 40.
    if (!crypto.empty()) {
      EXPECT_EQ(crypto.size() - crypto.find("inline:") - 7, 40u) << c.name;
    }
    pc_->Close();
  }
}

TEST_F(PeerConnectionSdpTest, SecuredOffersAreAnsweredInKind) {
  const std::string session =
      "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
  struct Case {
    const char* name;
    libwebrtc::SrtpMode security;
    std::string media;
    // Line beginnings, since the keys and fingerprints that follow them are not known in advance.
    std::vector<std::string> starts;
  };
  // The SDES answer keeps the number and suite of the first crypto line, 3 with the 32-bit tag,
  // though a second is offered. With DTLS the answerer goes active against actpass and takes the
  // opposite role, passive, against active. The last case shows an SDES connection taking a DTLS
  // offer as well: the answer has port 9, not 0.
  const Case cases[] = {
      {"sdes phone",
       libwebrtc::SrtpMode::kSdes,
       "m=audio 4000 RTP/SAVP 0\r\n"
       "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj\r\n"
       "a=crypto:4 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n",
       {"m=audio 9 RTP/SAVP 0", "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:"}},
      {"dtls browser",
       libwebrtc::SrtpMode::kDtls,
       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\na=ice-ufrag:abcd\r\n"
       "a=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=fingerprint:sha-256 "
       "D1:2C:BE:AD:C4:F6:64:5C:25:16:11:9C:AF:E7:0F:73:D1:2C:BE:AD:C4:F6:64:5C:25:16:11:9C:AF:"
       "E7:0F:73\r\na=setup:actpass\r\na=mid:audio\r\na=rtcp-mux\r\n",
       {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=setup:active", "a=fingerprint:sha-256 ",
        "a=mid:audio", "a=rtcp-mux"}},
      {"dtls offered to an sdes connection",
       libwebrtc::SrtpMode::kSdes,
       "m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
       "a=fingerprint:sha-256 D1:2C\r\na=setup:active\r\n",
       {"m=audio 9 UDP/TLS/RTP/SAVPF 0", "a=setup:passive"}},
  };
  for (const Case& c : cases) {
    libwebrtc::RTCConfiguration configuration;
    configuration.srtp_mode = c.security;
    pc_ = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1), "VeltoAudio");
    pc_->AddTrack(track, {});
    const Result result = answer(session + c.media);
    ASSERT_TRUE(result.ok) << c.name << ": " << result.text;
    for (const std::string& start : c.starts) {
      EXPECT_TRUE(hasLineStarting(result.sdp, start)) << c.name << ": " << start << "\n"
                                                      << result.sdp;
    }
    pc_->Close();
  }
}

}  // namespace
