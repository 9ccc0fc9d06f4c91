/*
 * Runs video calls between two peers in one process over the loopback address and checks what
 * arrives. Tests start a factory, build one or both sides, and most then connect them: offer,
 * answer, candidates, and last the cameras. Each side records the frames it receives and its own
 * preview, and the tests judge size, colours, frame counters and arrival times from those
 * recordings, along with the connection's statistics. The parameterised suites repeat a test for
 * VP8 and H264. Teardown has to stop the sources and detach the recorders before the connections
 * and the factory go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peer_pair.h"
#include "rtc_audio_track.h"
#include "rtc_rtp_encoding_parameters.h"
#include "rtc_video_track.h"
#include "video_call.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::RTCRtpTransceiverDirection;
using libwebrtc::scoped_refptr;
using libwebrtc_test::PatternFrame;
using libwebrtc_test::PatternRecorder;
using libwebrtc_test::PeerObserver;
using libwebrtc_test::Result;
using libwebrtc_test::StatsReport;

// Frames per second asked of each capturer. The limits on frame counts and counter steps below are
// derived from it, so they follow when it changes.
constexpr int kFramerate = 15;

// One parameter set. Width and height are the size captured before turning, so a quarter turn
// makes the picture arrive with the two swapped.
struct VideoCase {
  const char* name;
  const char* codec_ids;  // the factory's codec letters
  const char* mime_type;
  int width;
  int height;
  int rotation;
};

// One end of a video call: it sends the test pattern and reads what it
// receives.
struct VideoPeer {
  explicit VideoPeer(uint32_t id) : call_id(id) {}
  // Gives both recorders the rotation that makeSide also passes to the capturer. The two have to
  // agree, or the corner colours are compared with the wrong corners.
  void turnedBy(int rotation) {
    received.setRotation(rotation);
    preview.setRotation(rotation);
  }
  // Also part of the track labels, and the number by which the audio player finds the call.
  uint32_t call_id;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc;
  PeerObserver observer;
  scoped_refptr<libwebrtc::RTCVideoSource> source;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> video;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> audio;
  // Frames decoded from the other side, whereas the preview below holds frames straight from this
  // side's own source.
  PatternRecorder received;
  PatternRecorder preview;
  // Kept so that TearDown can detach the recorder from the same track it was attached to.
  scoped_refptr<libwebrtc::RTCVideoTrack> remote_track;
};

// Holds the factory and both sides. A test calls startFactory, then makeSide for each side, then
// connect, and after that waits with receive.
class VideoCallTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (VideoPeer* side : {&a_, &b_}) {
      // The pointers are checked one by one because a test may stop early or use a side only in
      // part; the answer test, for one, creates a connection without source or track.
      if (side->source) {
        // The camera stops and both recorders are detached first, since source and track hold
        // plain pointers to them.
        side->source->SetState(0);
        side->source->RemoveRenderer(&side->preview);
      }
      if (side->remote_track) {
        side->remote_track->RemoveRenderer(&side->received);
      }
      if (side->pc) {
        side->pc->Close();
      }
      // References are dropped before the factory is stopped, as these objects were created
      // through it.
      side->pc = nullptr;
      side->video = nullptr;
      side->audio = nullptr;
      side->source = nullptr;
      side->remote_track = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
  }

  // `switches` are added to the loopback and test-pattern switches.
  void startFactory(const std::string& switches = "") {
    ASSERT_TRUE(libwebrtc::LibWebRTC::Initialize(nullptr));
    libwebrtc::RTCFactoryConfiguration configuration;
    // Trials form one string of name/value/ pairs, so added switches have to end in a slash too.
    // With "Velto-VideoDropPacket/40/" the string simply continues after "Enabled/".
    configuration.field_trials =
        "Velto-MediaAddresses/127.0.0.1/Velto-VideoTestPattern/Enabled/" + switches;
    configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
    factory_ = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
    ASSERT_TRUE(factory_);
    ASSERT_TRUE(factory_->Initialize(RTCMediaType::kAudio));
    ASSERT_TRUE(factory_->Initialize(RTCMediaType::kVideo));
  }

  // Builds a complete side that is ready for connect, with its camera still off. The bitrate goes
  // into the single send encoding, and audio is optional.
  void makeSide(VideoPeer& side, const VideoCase& video, int max_bitrate_bps = 0,
                bool audio = false) {
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = side.call_id;
    side.pc = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(side.pc);
    side.pc->RegisterRTCPeerConnectionObserver(&side.observer);
    // Audio is added before video, so it takes the first m-line and video the second. The bundle
    // test relies on there being two.
    if (audio) {
      auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 0),
                                              "Audio" + std::to_string(side.call_id));
      side.audio = side.pc->AddTransceiver(
          track,
          libwebrtc::RTCRtpTransceiverInit::Create(RTCRtpTransceiverDirection::kSendRecv, {}, {}));
      ASSERT_TRUE(side.audio);
    }
    auto capturer = factory_->GetVideoDevice()->Create("", 0, video.width, video.height, kFramerate,
                                                       video.rotation);
    ASSERT_TRUE(capturer);
    side.source = factory_->CreateVideoSource(capturer, "VeltoVideo");
    ASSERT_TRUE(side.source);
    // Attached to the source, so it sees the camera's frames without their passing through the
    // encoder or the network.
    side.source->AddRenderer(&side.preview);
    auto track = factory_->CreateVideoTrack(side.source, "Video" + std::to_string(side.call_id));
    auto encoding = libwebrtc::RTCRtpEncodingParameters::Create();
    encoding->set_max_bitrate_bps(max_bitrate_bps);
    side.video =
        side.pc->AddTransceiver(track, libwebrtc::RTCRtpTransceiverInit::Create(
                                           RTCRtpTransceiverDirection::kSendRecv, {}, {encoding}));
    ASSERT_TRUE(side.video);
    // Narrows the transceiver to the codec under test, so the negotiation cannot settle on another
    // one.
    ASSERT_TRUE(factory_->SetCodecPreferences(side.video, video.codec_ids, RTCMediaType::kVideo));
    // track() returns the general track type, which has no renderers. The cast holds because the
    // transceiver was created from a video track, so its receiver's track is video as well.
    side.remote_track = scoped_refptr<libwebrtc::RTCVideoTrack>(
        static_cast<libwebrtc::RTCVideoTrack*>(side.video->receiver()->track().get()));
    side.remote_track->AddRenderer(&side.received);
  }

  void trickle(VideoPeer& from, VideoPeer& to) {
    // The list is read once, so gathering has to be finished first; a candidate found later would
    // not be passed on.
    ASSERT_TRUE(from.observer.waitGatheringComplete());
    for (const auto& candidate : from.observer.candidates.notices()) {
      EXPECT_TRUE(to.pc->AddCandidate(candidate.mid, candidate.mline_index, candidate.text));
    }
  }

  // Offer from a, answer from b, both over ICE and DTLS-SRTP; then both
  // cameras start. Returns the offer.
  std::string connect() {
    // The flag selects an offer when true and an answer when false; in setDescription it selects
    // the local or the remote side. Failures are reported with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    const Result offer = libwebrtc_test::createDescription(*a_.pc, true);
    EXPECT_TRUE(offer.ok) << offer.text;
    EXPECT_TRUE(libwebrtc_test::setDescription(*a_.pc, true, offer.sdp, "offer").ok);
    EXPECT_TRUE(libwebrtc_test::setDescription(*b_.pc, false, offer.sdp, "offer").ok);
    const Result answer = libwebrtc_test::createDescription(*b_.pc, false);
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_TRUE(libwebrtc_test::setDescription(*b_.pc, true, answer.sdp, "answer").ok);
    const Result applied = libwebrtc_test::setDescription(*a_.pc, false, answer.sdp, "answer");
    EXPECT_TRUE(applied.ok) << applied.text;
    // Candidates are exchanged after both descriptions are set on both sides, so each has a remote
    // description to belong to.
    trickle(a_, b_);
    trickle(b_, a_);
    a_.source->SetState(1);
    b_.source->SetState(1);
    // Offer and answer are returned joined, offer first, so a caller can search the lines of both
    // sides at once.
    return offer.sdp + answer.sdp;
  }

  // Waits (bounded) until `side` received `count` frames.
  static bool receive(VideoPeer& side, size_t count) {
    // The count runs from the start of the call, so a test that wants further frames adds them to
    // the count it has already seen.
    return libwebrtc_test::waitUntil([&] { return side.received.count() >= count; });
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  VideoPeer a_{1};
  VideoPeer b_{2};
};

// ---- The test pattern crosses in each codec, at its size and upright ----

class VideoCodecTest : public VideoCallTest, public ::testing::WithParamInterface<VideoCase> {
 protected:
  void SetUp() override {
    a_.turnedBy(GetParam().rotation);
    b_.turnedBy(GetParam().rotation);
  }
};

// A tolerance of 60 allows for lossy coding and colour conversion: a full channel may read 195 and
// an empty one 60, which still keeps the four corner colours apart.
void expectColour(const int colour[3], int red, int green, int blue, const char* name) {
  EXPECT_NEAR(colour[0], red, 60) << name;
  EXPECT_NEAR(colour[1], green, 60) << name;
  EXPECT_NEAR(colour[2], blue, 60) << name;
}

TEST_P(VideoCodecTest, TestPatternArrivesAtItsSizeUprightAndCounting) {
  const VideoCase& video = GetParam();
  startFactory();
  makeSide(a_, video);
  makeSide(b_, video);
  connect();
  ASSERT_TRUE(receive(a_, 15));
  ASSERT_TRUE(receive(b_, 15));
  EXPECT_EQ(a_.video->current_direction(), RTCRtpTransceiverDirection::kSendRecv);
  EXPECT_EQ(b_.video->current_direction(), RTCRtpTransceiverDirection::kSendRecv);
  // A quarter turn swaps the sides: 320x240 turned by 90 or 270 arrives as 240x320.
  const bool turned = video.rotation == 90 || video.rotation == 270;
  for (VideoPeer* side : {&a_, &b_}) {
    // Works on its own list, since the cameras keep running and further frames may arrive during
    // the checks.
    const std::vector<PatternFrame> frames = side->received.frames();
    uint32_t previous = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const PatternFrame& frame = frames[i];
      SCOPED_TRACE("call " + std::to_string(side->call_id) + " frame " + std::to_string(i));
      EXPECT_EQ(frame.width, turned ? video.height : video.width);
      EXPECT_EQ(frame.height, turned ? video.width : video.height);
      if (i > 0) {
        // Frames may be skipped, never repeated or reordered.
        EXPECT_GT(frame.counter, previous);
        // The counter may advance by 29 at most, just under two seconds of camera frames, so an
        // occasional skip passes but a long gap does not.
        EXPECT_LT(frame.counter, previous + 2 * kFramerate);
      }
      previous = frame.counter;
      expectColour(frame.colours[0], 255, 0, 0, "top left red");
      expectColour(frame.colours[1], 0, 255, 0, "top right green");
      expectColour(frame.colours[2], 0, 0, 255, "bottom left blue");
      expectColour(frame.colours[3], 255, 255, 255, "bottom right white");
    }
    // The local preview shows the same upright picture.
    const auto preview = side->preview.frames();
    // Must hold before back() is called, which is undefined on an empty list.
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(preview.back().width, frames.back().width);
    expectColour(preview.back().colours[0], 255, 0, 0, "preview top left red");
  }
  // One side's report is enough for both directions: its inbound stream comes from the other peer
  // and its outbound stream is its own.
  const auto reports = libwebrtc_test::collectStatsReports(*a_.pc);
  const StatsReport* inbound = libwebrtc_test::findReport(reports, "inbound-rtp", "video");
  const StatsReport* outbound = libwebrtc_test::findReport(reports, "outbound-rtp", "video");
  ASSERT_TRUE(inbound);
  ASSERT_TRUE(outbound);
  EXPECT_GE(libwebrtc_test::memberOf(inbound, "framesDecoded"), 15);
  EXPECT_GE(libwebrtc_test::memberOf(inbound, "keyFramesDecoded"), 1);
  EXPECT_EQ(libwebrtc_test::memberOf(inbound, "frameWidth"), turned ? video.height : video.width);
  EXPECT_GE(libwebrtc_test::memberOf(outbound, "framesEncoded"), 15);
  EXPECT_GE(libwebrtc_test::memberOf(outbound, "keyFramesEncoded"), 1);
  // The inbound stream names its codec by id, so the codec report with that id must carry the
  // expected MIME type. The type is tested first, so mimeType is looked up in codec reports alone,
  // as at() throws for a missing member.
  bool codec_named = false;
  for (const StatsReport& report : reports) {
    codec_named =
        codec_named || (report.type == "codec" && report.id == inbound->members.at("codecId") &&
                        report.members.at("mimeType") == video.mime_type);
  }
  EXPECT_TRUE(codec_named) << video.mime_type;
}

// The letter Q selects VP8 and P selects H264. Each codec runs once upright and once turned, in
// opposite directions, and the final lambda makes the case name part of the test name.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCodecTest,
    ::testing::Values(VideoCase{"Vp8", "Q", "video/VP8", 320, 240, 0},
                      VideoCase{"H264", "P", "video/H264", 320, 240, 0},
                      VideoCase{"Vp8TurnedRight", "Q", "video/VP8", 320, 240, 90},
                      VideoCase{"H264TurnedLeft", "P", "video/H264", 320, 240, 270}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Only the H264 it codes is accepted ----

TEST_F(VideoCallTest, AnAnswerKeepsOnlyTheVideoCodecsTheEngineCodes) {
  startFactory();
  libwebrtc::RTCConfiguration configuration;
  // The offer below is plain RTP/AVPF without a fingerprint or keys, so the connection must not
  // insist on SRTP.
  configuration.srtp_mode = libwebrtc::SrtpMode::kNone;
  a_.pc = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
  ASSERT_TRUE(a_.pc);
  // Each payload type probes one rule. 98 is VP9; 100 is H264 Baseline; 101 gives no
  // packetization-mode, which means mode 0; 102 and 103 are constrained profiles in mode 1 and
  // should survive. Payload 102 also carries three kinds of feedback, of which the answer may keep
  // just some.
  const std::string offer =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
      "m=video 5004 RTP/AVPF 98 100 101 102 103\r\nc=IN IP4 127.0.0.1\r\n"
      "b=AS:500\r\na=mid:0\r\na=sendrecv\r\n"
      "a=rtpmap:98 VP9/90000\r\n"
      "a=rtpmap:100 H264/90000\r\na=fmtp:100 profile-level-id=42001f;packetization-mode=1\r\n"
      "a=rtpmap:101 H264/90000\r\na=fmtp:101 profile-level-id=42e01f\r\n"
      "a=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=640c1f;packetization-mode=1\r\n"
      "a=rtcp-fb:102 nack\r\na=rtcp-fb:102 nack pli\r\na=rtcp-fb:102 goog-remb\r\n"
      "a=rtpmap:103 H264/90000\r\na=fmtp:103 profile-level-id=42e01f;packetization-mode=1\r\n";
  ASSERT_TRUE(libwebrtc_test::setDescription(*a_.pc, false, offer, "offer").ok);
  const Result answer = libwebrtc_test::createDescription(*a_.pc, false);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Baseline, packetization mode 0 and VP9 are left out; the feedback kept
  // is what both sides take.
  EXPECT_NE(answer.sdp.find("m=video 9 RTP/AVPF 102 103\r\n"), std::string::npos) << answer.sdp;
  EXPECT_NE(answer.sdp.find("a=rtcp-fb:102 nack pli\r\n"), std::string::npos);
  EXPECT_EQ(answer.sdp.find("goog-remb"), std::string::npos);
}

// ---- A disabled track sends black ----

TEST_F(VideoCallTest, ADisabledTrackSendsBlackFrames) {
  const VideoCase video{"Vp8", "Q", "video/VP8", 320, 240, 0};
  startFactory();
  makeSide(a_, video);
  makeSide(b_, video);
  connect();
  ASSERT_TRUE(receive(b_, 5));
  // Near black is enough, since lossy coding rarely returns exact zeros: a picture counts as black
  // when no sampled channel exceeds 40.
  auto black = [](const PatternFrame& frame) {
    for (const auto& colour : frame.colours) {
      if (colour[0] > 40 || colour[1] > 40 || colour[2] > 40) {
        return false;
      }
    }
    return true;
  };
  // Shows that the picture has colour before the track is disabled, so the black seen afterwards
  // is caused by that change.
  EXPECT_FALSE(black(b_.received.frames().back()));
  a_.video->sender()->track()->set_enabled(false);
  // Frames coded before the switch may still be on their way, so this waits for the first black
  // one instead of expecting it at once.
  ASSERT_TRUE(libwebrtc_test::waitUntil([&] { return black(b_.received.frames().back()); }));
  // Frames from this index on arrived after a black one was seen. With 20 recorded so far, the
  // test waits for 25 and checks from index 20 on; a single coloured frame among them fails.
  const size_t muted = b_.received.count();
  ASSERT_TRUE(receive(b_, muted + 5));
  const auto frames = b_.received.frames();
  for (size_t i = muted; i < frames.size(); ++i) {
    EXPECT_TRUE(black(frames[i])) << i;
    EXPECT_EQ(frames[i].width, 320) << "black frames keep the size";
  }
  a_.video->sender()->track()->set_enabled(true);
  // Turning the track on again must bring the picture back without a new negotiation.
  ASSERT_TRUE(libwebrtc_test::waitUntil([&] { return !black(b_.received.frames().back()); }));
}

// ---- A lost packet is repaired ----

class VideoLossTest : public VideoCallTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoLossTest, ALostPacketIsRepairedWithinASecond) {
  // Each sender leaves out its 40th packet, well after the first key frame.
  startFactory("Velto-VideoDropPacket/40/");
  makeSide(a_, GetParam());
  makeSide(b_, GetParam());
  connect();
  // 45 frames, about three seconds of video, which leaves room for the loss and the repair to fall
  // within the recording.
  ASSERT_TRUE(receive(b_, 3 * kFramerate));
  const auto frames = b_.received.frames();
  // Starts at the second frame because each gap is measured from the frame before. A repair that
  // took a second or longer would show up as one such gap.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_LT(frames[i].arrival - frames[i - 1].arrival, std::chrono::seconds(1))
        << "frame " << i << " counter " << frames[i].counter;
  }
  const auto reports = libwebrtc_test::collectStatsReports(*b_.pc);
  const StatsReport* inbound = libwebrtc_test::findReport(reports, "inbound-rtp", "video");
  ASSERT_TRUE(inbound);
  // Either way of repair counts: a NACK asks for the lost packet again, a PLI asks for a new key
  // frame. Which one is used may vary, so the two are added and one request is enough.
  EXPECT_GE(libwebrtc_test::memberOf(inbound, "nackCount") +
                libwebrtc_test::memberOf(inbound, "pliCount"),
            1);
  // The same repair seen from the sending side, as a resent packet or a received key frame
  // request.
  const auto sender = libwebrtc_test::collectStatsReports(*a_.pc);
  const StatsReport* outbound = libwebrtc_test::findReport(sender, "outbound-rtp", "video");
  EXPECT_GE(libwebrtc_test::memberOf(outbound, "retransmittedPacketsSent") +
                libwebrtc_test::memberOf(outbound, "pliCount"),
            1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoLossTest,
                         ::testing::Values(VideoCase{"Vp8", "Q", "video/VP8", 320, 240, 0},
                                           VideoCase{"H264", "P", "video/H264", 320, 240, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The sender's maximum bitrate holds ----

class VideoCapTest : public VideoCallTest, public ::testing::WithParamInterface<VideoCase> {};

// Whatever each encoder's own rate control does (H264's keeps the frame
// rate rather than skip frames), the sender stays under its cap.
TEST_P(VideoCapTest, A300KbpsCapHolds) {
  // In bits per second. The target checked at the end follows from it: 300000 / 100 * 85 = 255000.
  constexpr int kCapBps = 300000;
  startFactory();
  // Only this side is capped, and its outbound stream is the one measured.
  makeSide(a_, GetParam(), kCapBps);
  makeSide(b_, GetParam());
  connect();
  ASSERT_TRUE(receive(b_, 1));
  // Collects fresh statistics on each call, so two calls give values from slightly different
  // moments.
  auto outbound = [&](const char* member) {
    const auto reports = libwebrtc_test::collectStatsReports(*a_.pc);
    return libwebrtc_test::memberOf(libwebrtc_test::findReport(reports, "outbound-rtp", "video"),
                                    member);
  };
  // Headers are included, so the cap is checked against the whole RTP stream and not just the
  // coded pictures.
  auto sent = [&] { return outbound("bytesSent") + outbound("headerBytesSent"); };
  // Leaves the first second out of the measurement, so the start of the stream with its key frame
  // does not distort the average.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double before = sent();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const double after = sent();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Bytes to bits, divided by the time measured rather than the nominal eight seconds. For
  // example, 300000 bytes in exactly 8 seconds are 300000 bps, which just passes.
  const double bps = (after - before) * 8 / seconds;
  EXPECT_LE(bps, kCapBps);
  // The cap, not the picture, sets the rate: the encoder aims at the cap
  // less the 15% kept for headers and resends. What it makes of that
  // depends on how many pictures a loaded machine lets it code, so the
  // bitrate itself is bounded only from above.
  EXPECT_EQ(outbound("targetBitrate"), kCapBps / 100 * 85);
}

// 640x480 has four times the pixels of the 320x240 used by the other suites, which puts more
// pressure on the cap.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoCapTest,
                         ::testing::Values(VideoCase{"Vp8", "Q", "video/VP8", 640, 480, 0},
                                           VideoCase{"H264", "P", "video/H264", 640, 480, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Audio and video share one transport ----

TEST_F(VideoCallTest, BundledAudioAndVideoBothArriveOverOneTransport) {
  const VideoCase video{"Vp8", "Q", "video/VP8", 320, 240, 0};
  startFactory();
  makeSide(a_, video, 0, true);
  makeSide(b_, video, 0, true);
  const std::string descriptions = connect();
  // Mids 0 and 1 are the audio and video m-lines, grouped so that they share one transport.
  EXPECT_NE(descriptions.find("a=group:BUNDLE 0 1\r\n"), std::string::npos);
  // One pair of ICE credentials a side, on each of its m-lines (RFC 8859
  // section 5.2): a peer that bundles refuses an offer that differs in them.
  std::set<std::string> ufrags;
  const std::regex ufrag("a=ice-ufrag:(\\S+)");
  // A default-constructed iterator marks the end of the matches. Group 1 holds just the value
  // after the colon.
  for (auto it = std::sregex_iterator(descriptions.begin(), descriptions.end(), ufrag);
       it != std::sregex_iterator(); ++it) {
    ufrags.insert((*it)[1].str());
  }
  // The set folds repeats together, so the credentials on two m-lines of two sides shrink to two
  // values, one per side. A third would mean that the m-lines of one side differ.
  EXPECT_EQ(ufrags.size(), 2u) << descriptions;
  ASSERT_TRUE(receive(b_, kFramerate));
  auto player = factory_->GetAudioPlayer();
  // 101 is the number under which this tone is started, routed to the first side's call and
  // stopped again.
  ASSERT_EQ(player->PlayTone(101, 1, 0), 0);
  ASSERT_EQ(player->RouteToCall(101, a_.call_id, false), 0);
  std::vector<StatsReport> reports;
  // The list lives outside the lambda, so the checks below use the very reports that met the
  // condition.
  ASSERT_TRUE(libwebrtc_test::waitUntil([&] {
    reports = libwebrtc_test::collectStatsReports(*b_.pc);
    return libwebrtc_test::memberOf(libwebrtc_test::findReport(reports, "inbound-rtp", "audio"),
                                    "packetsReceived") > 25;
  }));
  EXPECT_GE(libwebrtc_test::memberOf(libwebrtc_test::findReport(reports, "inbound-rtp", "video"),
                                     "framesDecoded"),
            kFramerate);
  // Exactly one transport report shows that audio and video really share it; separate transports
  // would give two.
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const StatsReport& report) { return report.type == "transport"; }),
            1);
  player->Stop(101);
}

}  // namespace
