/*
 * Puts two peer connections in one process into a call and checks that each end hears the other's
 * tone, over combinations of ICE, SRTP keying, rtcp-mux and codec. SetUp builds both ends;
 * connect() then carries offer and answer across, cutting out ICE or rtcp-mux lines as the mode
 * asks, and playAndRecord() starts the sound. Recordings are stopped before expectHeard() measures
 * them. Two derived fixtures reuse this machinery, one to change directions during a call and one
 * to present a wrong DTLS fingerprint.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "factory_fixture.h"
#include "peer_pair.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::scoped_refptr;
using libwebrtc_test::PeerObserver;
using libwebrtc_test::ReceiverObserver;
using libwebrtc_test::Result;

// One way of carrying and securing the media. The name goes into the gtest test name, so it must
// be letters and digits and differ within its suite.
struct Mode {
  const char* name;
  bool ice;
  libwebrtc::SrtpMode security;
  bool rtcp_mux;
};

struct Codec {
  const char* name;
  const char* ids;  // the factory's codec letters
  const char* mime_type;
};

// One end of the call: a connection sending a tone of its own and
// recording what it hears.
struct Side {
  // Also goes into the track label, the file names and the player id, so the two ends need
  // different values: 1 gives Track1, tone1.wav, heard1.wav and player 101.
  uint32_t call_id = 0;
  double tone_hz = 0;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver;
  // The connection gets the address of this member and the receiver that of the next one, so a
  // Side must stay where it is while its connection is open.
  PeerObserver observer;
  ReceiverObserver receiver;
  std::string wav;
  std::string recording;
};

class PeerConnectionMediaTest : public ::testing::TestWithParam<std::tuple<Mode, Codec>> {
 protected:
  void SetUp() override {
    factory_ = libwebrtc_test::startLoopbackAudioFactory();
    ASSERT_TRUE(factory_);
    a_.call_id = 1;
    // The two tones differ so that expectHeard can tell the peer's sound from an end's own coming
    // back.
    a_.tone_hz = 1000;
    b_.call_id = 2;
    b_.tone_hz = 1500;
    for (Side* side : {&a_, &b_}) {
      makeSide(*side);
    }
  }

  void TearDown() override {
    for (Side* side : {&a_, &b_}) {
      // gtest runs TearDown even after SetUp has failed, so a connection may not have been made.
      // One that was is closed here, while the observers it was given still exist.
      if (side->pc) {
        side->pc->Close();
        side->pc = nullptr;
      }
      side->transceiver = nullptr;
      std::remove(side->wav.c_str());
      std::remove(side->recording.c_str());
    }
    libwebrtc_test::stopFactory(factory_);
  }

  const Mode& mode() const { return std::get<0>(GetParam()); }
  const Codec& codec() const { return std::get<1>(GetParam()); }

  void makeSide(Side& side) {
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = side.call_id;
    configuration.srtp_mode = mode().security;
    configuration.bundle_policy = libwebrtc::BundlePolicy::kMaxCompat;
    side.pc = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(side.pc);
    side.pc->RegisterRTCPeerConnectionObserver(&side.observer);
    auto track = factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1),
                                            "Track" + std::to_string(side.call_id));
    auto init = libwebrtc::RTCRtpTransceiverInit::Create(
        libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {});
    side.transceiver = side.pc->AddTransceiver(track, init);
    ASSERT_TRUE(side.transceiver);
    ASSERT_TRUE(factory_->SetCodecPreferences(side.transceiver, codec().ids, RTCMediaType::kAudio));
    side.transceiver->receiver()->SetObserver(&side.receiver);
    side.wav = libwebrtc_test::temporaryPath("tone" + std::to_string(side.call_id) + ".wav");
    side.recording = libwebrtc_test::temporaryPath("heard" + std::to_string(side.call_id) + ".wav");
    // The amplitude of 8000 is the level expectHeard looks for at the other end; change both
    // together.
    test_support::writeToneWav(side.wav, side.tone_hz, 8000, 48000, 1000);
  }

  // `side` must be the end that wrote `sdp`, as its candidates go to the stripping helper with the
  // text. Set the description locally first, since that is what starts the gathering waited for
  // here.
  std::string withoutIce(const std::string& sdp, Side& side) {
    EXPECT_TRUE(side.observer.waitGatheringComplete());
    return libwebrtc_test::withoutIce(sdp, side.observer.candidates.notices());
  }

  // Hands over the candidates in one go once gathering has ended. connect() calls it after both
  // descriptions are applied, because a candidate needs a remote description to belong to.
  void trickle(Side& from, Side& to) {
    ASSERT_TRUE(from.observer.waitGatheringComplete());
    for (const auto& candidate : from.observer.candidates.notices()) {
      EXPECT_TRUE(to.pc->AddCandidate(candidate.mid, candidate.mline_index, candidate.text));
    }
  }

  // Runs one full offer and answer, with a_ offering. Each description is set locally on its
  // writer before the peer gets it, and edits are made to the peer's copy, so the writer keeps the
  // text it generated.
  void connect() {
    auto constraints = libwebrtc::RTCMediaConstraints::Create();
    constraints->AddMandatoryConstraint(libwebrtc::RTCMediaConstraints::kOfferToReceiveAudio,
                                        "true");
    const Result offer = libwebrtc_test::createDescription(*a_.pc, true, constraints);
    ASSERT_TRUE(offer.ok) << offer.text;
    ASSERT_TRUE(libwebrtc_test::setDescription(*a_.pc, true, offer.sdp, "offer").ok);
    std::string sent_offer = mode().ice ? offer.sdp : withoutIce(offer.sdp, a_);
    if (!mode().rtcp_mux) {
      // The lambda returns false for the line to drop. The offer alone is edited; the answerer
      // must then leave rtcp-mux out by itself, which the check on the answer below proves.
      sent_offer = libwebrtc_test::editSdp(sent_offer,
                                           [](std::string& line) { return line != "a=rtcp-mux"; });
    }
    const Result remote = libwebrtc_test::setDescription(*b_.pc, false, sent_offer, "offer");
    ASSERT_TRUE(remote.ok) << remote.text;
    const Result answer = libwebrtc_test::createDescription(*b_.pc, false);
    ASSERT_TRUE(answer.ok) << answer.text;
    ASSERT_EQ(answer.sdp.find("a=rtcp-mux") != std::string::npos, mode().rtcp_mux);
    if (mode().security == libwebrtc::SrtpMode::kDtls) {
      // RFC 5763 5: the offerer lets the answerer choose; it takes the client role.
      EXPECT_NE(offer.sdp.find("\r\na=setup:actpass\r\n"), std::string::npos);
      EXPECT_NE(answer.sdp.find("\r\na=setup:active\r\n"), std::string::npos);
    }
    ASSERT_TRUE(libwebrtc_test::setDescription(*b_.pc, true, answer.sdp, "answer").ok);
    const std::string sent_answer = mode().ice ? answer.sdp : withoutIce(answer.sdp, b_);
    const Result applied = libwebrtc_test::setDescription(*a_.pc, false, sent_answer, "answer");
    ASSERT_TRUE(applied.ok) << applied.text;
    if (mode().ice) {
      trickle(a_, b_);
      trickle(b_, a_);
    }
  }

  // Player ids are the call id plus 100, so call 1 plays on 101 and call 2 on 102. The recording
  // hangs on the receiver's track and so holds what arrives from the peer.
  void playAndRecord(Side& side) {
    auto player = factory_->GetAudioPlayer();
    ASSERT_EQ(player->PlayFile(100 + side.call_id, side.wav, true), 0);
    ASSERT_EQ(player->RouteToCall(100 + side.call_id, side.call_id, false), 0);
    auto track = side.transceiver->receiver()->track();
    ASSERT_TRUE(
        static_cast<libwebrtc::RTCAudioTrack*>(track.get())->SetRecordingPath(side.recording));
  }

  void stopRecording(Side& side) {
    auto track = side.transceiver->receiver()->track();
    static_cast<libwebrtc::RTCAudioTrack*>(track.get())->SetRecordingPath("");
  }

  // What the side heard in its last 600 ms: the peer's tone, not its own.
  void expectHeard(Side& side, const Side& peer) {
    int rate = 0;
    const auto samples = test_support::readMonoWav(side.recording, rate);
    // Requiring more than a second of samples also makes sure that the window below fits: at 48000
    // Hz the window is 28800 samples, and this check demands over 48000.
    ASSERT_GT(samples.size(), static_cast<size_t>(rate)) << side.call_id;
    const size_t window = static_cast<size_t>(rate) * 6 / 10;
    const int16_t* tail = samples.data() + samples.size() - window;
    // Allows a fifth either way, 6400 to 9600, for what the codec and the path do to the level.
    EXPECT_NEAR(test_support::toneAmplitude(tail, window, peer.tone_hz, rate), 8000, 1600)
        << "call " << side.call_id << " hears " << peer.tone_hz << " Hz";
    EXPECT_LT(test_support::toneAmplitude(tail, window, side.tone_hz, rate), 400)
        << "call " << side.call_id << " hears itself";
  }

  // Plain string copies of one stats report, made inside the callback so that the test can read
  // them afterwards without the library's objects.
  struct Report {
    std::string id;
    std::string type;
    std::map<std::string, std::string> members;
  };

  std::vector<Report> collectReports(libwebrtc::RTCPeerConnection& pc) {
    // Captured by value in both callbacks, so it stays alive even if one fires after the wait has
    // given up. A failed request sets an empty list, which ends the wait at once.
    auto completion = std::make_shared<libwebrtc_test::Completion<std::vector<Report>>>();
    pc.GetStats(
        [completion](const libwebrtc::vector<scoped_refptr<libwebrtc::MediaRTCStats>>& reports) {
          std::vector<Report> read;
          for (const auto& report : reports.std_vector()) {
            Report entry{report->id().std_string(), report->type().std_string(), {}};
            for (const auto& member : report->Members().std_vector()) {
              entry.members[member->GetName().std_string()] = member->ValueToString().std_string();
            }
            read.push_back(entry);
          }
          completion->set(read);
        },
        [completion](const char*) { completion->set({}); });
    std::vector<Report> reports;
    EXPECT_TRUE(completion->wait(reports));
    return reports;
  }

  // The reports name their codec, which comes first; the counters are real.
  void expectStatistics(libwebrtc::RTCPeerConnection& pc) {
    // The peer's view of our stream comes with its RTCP: bounded, not timed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Report> reports = collectReports(pc);
    while (std::none_of(reports.begin(), reports.end(),
                        [](const Report& report) { return report.type == "remote-inbound-rtp"; }) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      reports = collectReports(pc);
    }
    // Holds pointers into `reports`, which must not change from here on. emplace keeps the first
    // report of a type and ignores later ones.
    std::map<std::string, const Report*> by_type;
    std::set<std::string> codecs_seen;
    for (const Report& report : reports) {
      by_type.emplace(report.type, &report);
      if (report.type == "codec") {
        codecs_seen.insert(report.id);
      }
      if (report.type == "outbound-rtp" || report.type == "inbound-rtp") {
        // Order is what is tested: the codec's id must already be in the set when a stream report
        // naming it is reached. at() throws if codecId is absent, which fails the test.
        EXPECT_EQ(codecs_seen.count(report.members.at("codecId")), 1u) << report.id;
      }
    }
    for (const char* type : {"codec", "outbound-rtp", "inbound-rtp", "remote-inbound-rtp",
                             "candidate-pair", "transport"}) {
      // Must be fatal: the lookups below use operator[], which would create a null pointer for a
      // missing type and then dereference it.
      ASSERT_EQ(by_type.count(type), 1u) << type;
    }
    EXPECT_EQ(by_type["codec"]->members.at("mimeType"), codec().mime_type);
    EXPECT_GT(std::stoll(by_type["outbound-rtp"]->members.at("packetsSent")), 50);
    EXPECT_GT(std::stoll(by_type["inbound-rtp"]->members.at("packetsReceived")), 50);
    EXPECT_EQ(by_type["inbound-rtp"]->members.at("packetsLost"), "0");
    EXPECT_GT(std::stoll(by_type["transport"]->members.at("bytesSent")), 1000);
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  Side a_;
  Side b_;
};

TEST_P(PeerConnectionMediaTest, TonesCrossBothWaysAndDtmfArrivesOnceEach) {
  connect();
  for (Side* side : {&a_, &b_}) {
    playAndRecord(*side);
  }
  ASSERT_TRUE(b_.receiver.first_packets.waitFor(1));
  ASSERT_TRUE(a_.receiver.first_packets.waitFor(1));
  for (Side* side : {&a_, &b_}) {
    ASSERT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(side->recording, 1.5)));
  }
  for (Side* side : {&a_, &b_}) {
    stopRecording(*side);
  }
  expectHeard(a_, b_);
  expectHeard(b_, a_);

  expectStatistics(*a_.pc);

  auto dtmf = a_.transceiver->sender()->dtmf_sender();
  ASSERT_TRUE(dtmf->CanInsertDtmf());
  // The arrivals are compared as telephone-event codes, where a digit stands for itself and # is
  // 11, so "1#9" must come out as 1, 11, 9.
  ASSERT_TRUE(dtmf->InsertDtmf("1#9", 80, 60));
  ASSERT_TRUE(b_.receiver.dtmf.waitFor(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // no repeats follow
  EXPECT_EQ(b_.receiver.dtmf.notices(), (std::vector<int>{1, 11, 9}));
  EXPECT_EQ(a_.receiver.first_packets.notices().size(), 1u);
  // The notices come on a thread other than the test's, so observer code must not assume that it
  // runs beside the test body.
  EXPECT_NE(b_.receiver.dtmf.threads().front(), std::this_thread::get_id());
}

// A hold and a resume, each an offer from one side: the later offers and
// their answers name the address and port each side's media is bound to
// (a peer without ICE sends there), and audio flows again after the resume.
class PeerConnectionRenegotiationTest : public PeerConnectionMediaTest {
 protected:
  // "m=audio PORT" and "c=IN IP4 ADDRESS" of the side's bound RTP socket.
  static std::pair<std::string, std::string> boundLines(Side& side) {
    EXPECT_TRUE(side.observer.waitGatheringComplete());
    for (const auto& candidate : side.observer.candidates.notices()) {
      std::istringstream words(candidate.text);
      std::string foundation, component, transport, priority, address, port;
      words >> foundation >> component >> transport >> priority >> address >> port;
      if (component == "1") {
        return {"m=audio " + port + " ", "c=IN IP4 " + address};
      }
    }
    return {};
  }

  static void expectBound(const std::string& sdp, Side& side, const char* direction) {
    const auto [m_line, c_line] = boundLines(side);
    EXPECT_NE(sdp.find("\r\n" + m_line), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("\r\n" + c_line + "\r\n"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("0.0.0.0"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find(std::string("\r\na=") + direction + "\r\n"), std::string::npos) << sdp;
  }

  // What the peer gets: the call layer strips the ICE lines for a peer
  // without ICE.
  std::string sent(const std::string& sdp) {
    // Unlike the first exchange in connect(), no candidates are passed along, since expectBound
    // has just looked for the address and port in the text itself.
    return mode().ice ? sdp : libwebrtc_test::withoutIce(sdp, {});
  }

  // `from` offers with its transceiver's new direction, `to` answers.
  void reoffer(Side& from, Side& to, libwebrtc::RTCRtpTransceiverDirection direction,
               const char* offered, const char* answered) {
    ASSERT_TRUE(from.transceiver->SetDirectionWithError(direction).empty());
    const Result offer = libwebrtc_test::createDescription(*from.pc, true);
    ASSERT_TRUE(offer.ok) << offer.text;
    expectBound(offer.sdp, from, offered);
    ASSERT_TRUE(libwebrtc_test::setDescription(*from.pc, true, offer.sdp, "offer").ok);
    const Result remote = libwebrtc_test::setDescription(*to.pc, false, sent(offer.sdp), "offer");
    ASSERT_TRUE(remote.ok) << remote.text;
    const Result answer = libwebrtc_test::createDescription(*to.pc, false);
    ASSERT_TRUE(answer.ok) << answer.text;
    expectBound(answer.sdp, to, answered);
    ASSERT_TRUE(libwebrtc_test::setDescription(*to.pc, true, answer.sdp, "answer").ok);
    const Result applied =
        libwebrtc_test::setDescription(*from.pc, false, sent(answer.sdp), "answer");
    ASSERT_TRUE(applied.ok) << applied.text;
  }
};

// Recording runs on through both holds. The quiet stretch does not disturb the measurement,
// because expectHeard looks at the end of the file.
TEST_P(PeerConnectionRenegotiationTest, HoldAndResumeKeepTheBoundAddressAndTheAudio) {
  connect();
  for (Side* side : {&a_, &b_}) {
    playAndRecord(*side);
  }
  ASSERT_TRUE(a_.receiver.first_packets.waitFor(1));
  // Direction is seen from each end: when a_ turns to sendonly, b_ must answer recvonly.
  reoffer(a_, b_, libwebrtc::RTCRtpTransceiverDirection::kSendOnly, "sendonly", "recvonly");
  reoffer(a_, b_, libwebrtc::RTCRtpTransceiverDirection::kSendRecv, "sendrecv", "sendrecv");
  // The answerer holds and resumes too.
  reoffer(b_, a_, libwebrtc::RTCRtpTransceiverDirection::kInactive, "inactive", "inactive");
  reoffer(b_, a_, libwebrtc::RTCRtpTransceiverDirection::kSendRecv, "sendrecv", "sendrecv");
  for (Side* side : {&a_, &b_}) {
    ASSERT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(side->recording, 1.5)));
  }
  for (Side* side : {&a_, &b_}) {
    stopRecording(*side);
  }
  expectHeard(a_, b_);
  expectHeard(b_, a_);
}

// The base fixture's tests are not repeated here, as gtest ties each TEST_P to the fixture it
// names. The test name comes from the mode alone, so a second codec would need its name added.
INSTANTIATE_TEST_SUITE_P(
    Modes, PeerConnectionRenegotiationTest,
    ::testing::Combine(
        ::testing::Values(Mode{"PlainWithoutIce", false, libwebrtc::SrtpMode::kNone, true},
                          Mode{"DtlsWithIce", true, libwebrtc::SrtpMode::kDtls, true},
                          Mode{"DtlsWithoutIce", false, libwebrtc::SrtpMode::kDtls, true}),
        ::testing::Values(Codec{"Pcmu", "FH", "audio/PCMU"})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name); });

// DTLS-SRTP with a SIP peer without ICE (as the call layer writes the
// descriptions): roles as RFC 5763 gives them, the peer's certificate
// checked against the fingerprint of its description.
class PeerConnectionDtlsWithoutIceTest : public PeerConnectionMediaTest {};

// Goes through the steps of connect() by hand, because the answer has to be altered between b_
// setting it and a_ receiving it.
TEST_P(PeerConnectionDtlsWithoutIceTest, AForeignCertificateFailsTheConnection) {
  const Result offer = libwebrtc_test::createDescription(*a_.pc, true);
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_NE(offer.sdp.find("\r\na=setup:actpass\r\n"), std::string::npos);
  ASSERT_TRUE(libwebrtc_test::setDescription(*a_.pc, true, offer.sdp, "offer").ok);
  ASSERT_TRUE(libwebrtc_test::setDescription(*b_.pc, false, withoutIce(offer.sdp, a_), "offer").ok);
  const Result answer = libwebrtc_test::createDescription(*b_.pc, false);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_NE(answer.sdp.find("\r\na=setup:active\r\n"), std::string::npos);
  ASSERT_TRUE(libwebrtc_test::setDescription(*b_.pc, true, answer.sdp, "answer").ok);
  // The last digit of the answerer's fingerprint changes.
  const std::string forged =
      libwebrtc_test::editSdp(withoutIce(answer.sdp, b_), [](std::string& line) {
        if (line.rfind("a=fingerprint:", 0) == 0) {
          // A final 0 becomes 1 and anything else becomes 0, so the digit is sure to change and
          // stays hexadecimal: "7F" at the end turns into "70". Returning true keeps the line.
          line.back() = line.back() == '0' ? '1' : '0';
        }
        return true;
      });
  ASSERT_TRUE(libwebrtc_test::setDescription(*a_.pc, false, forged, "answer").ok);
  ASSERT_TRUE(a_.observer.connection.waitFor(1));
  // The single notice must be kFailed: a_ may not report a connected state first.
  EXPECT_EQ(a_.observer.connection.notices(),
            std::vector<int>{static_cast<int>(libwebrtc::RTCPeerConnectionState::kFailed)});
  EXPECT_TRUE(b_.observer.connection.notices().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dtls, PeerConnectionDtlsWithoutIceTest,
    ::testing::Combine(::testing::Values(Mode{"DtlsWithoutIce", false, libwebrtc::SrtpMode::kDtls,
                                              true}),
                       ::testing::Values(Codec{"Pcmu", "FH", "audio/PCMU"})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name); });

// Nine modes times two codecs give 18 runs of the tone test.
const Mode kModes[] = {
    {"PlainWithoutIce", false, libwebrtc::SrtpMode::kNone, true},
    {"PlainWithIce", true, libwebrtc::SrtpMode::kNone, true},
    {"RtcpMuxOffWithoutIce", false, libwebrtc::SrtpMode::kNone, false},
    {"RtcpMuxOffWithIce", true, libwebrtc::SrtpMode::kNone, false},
    {"SdesWithoutIce", false, libwebrtc::SrtpMode::kSdes, true},
    {"SdesWithIce", true, libwebrtc::SrtpMode::kSdes, true},
    {"DtlsWithIce", true, libwebrtc::SrtpMode::kDtls, true},
    {"DtlsWithoutIce", false, libwebrtc::SrtpMode::kDtls, true},
    {"DtlsRtcpMuxOffWithIce", true, libwebrtc::SrtpMode::kDtls, false},
};

const Codec kCodecs[] = {
    {"Opus", "AH", "audio/opus"},
    {"Pcmu", "FH", "audio/PCMU"},
};

INSTANTIATE_TEST_SUITE_P(Modes, PeerConnectionMediaTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kCodecs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
