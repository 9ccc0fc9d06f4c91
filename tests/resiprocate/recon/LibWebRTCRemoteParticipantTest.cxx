// The WebRTC call leg: two user agents call each other through their own
// dialog layers on loopback, inside a private network namespace, and the
// call carries tones both ways, DTMF and statistics; plus the candidate
// texts the leg takes apart.

#include "recon/LibWebRTCRemoteParticipant.hxx"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libwebrtc/peer_pair.h"
#include "resiprocate/recon/WebRtcUserAgent.hxx"
#include "resiprocate/rutil/LogCapture.hxx"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace recon {
namespace {

using test::Record;
using test::WebRtcUserAgent;
using Leg = LibWebRTCRemoteParticipant;

// --- Candidate texts ---

struct UdpCandidateCase {
  // A candidate text and what must come out of it. For a text that is refused the last three
  // fields are only fillers.
  const char* value;
  bool parsed;
  const char* address;
  const char* port;
  int component;
};

class ParseUdpCandidateAddress : public ::testing::TestWithParam<UdpCandidateCase> {};

TEST_P(ParseUdpCandidateAddress, TakesAddressPortAndComponent) {
  std::string address;
  std::string port;
  int component = 0;
  // The result is asserted, because the output arguments mean something only when parsing
  // succeeded; they are compared just for the rows that parse.
  ASSERT_EQ(Leg::parseUdpCandidateAddress(GetParam().value, address, port, component),
            GetParam().parsed);
  if (GetParam().parsed) {
    EXPECT_EQ(address, GetParam().address);
    EXPECT_EQ(port, GetParam().port);
    EXPECT_EQ(component, GetParam().component);
  }
}

// The second word is the component, the third the transport, the fifth the address and the sixth
// the port. "1 2 udp 2015364094 ::1 60592 typ host" thus gives component 2, address ::1 and port
// 60592. A tcp candidate is refused, and so is a text that ends before its address.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseUdpCandidateAddress,
    ::testing::Values(UdpCandidateCase{"1 1 udp 2015364095 127.0.0.1 44503 typ host", true,
                                       "127.0.0.1", "44503", 1},
                      UdpCandidateCase{"1 2 udp 2015364094 ::1 60592 typ host", true, "::1",
                                       "60592", 2},
                      UdpCandidateCase{"2 1 tcp 1518280447 127.0.0.1 9 typ host tcptype active",
                                       false, "", "", 0},
                      UdpCandidateCase{"1 1 udp 2015364095", false, "", "", 0}));

TEST(MatchSelectedCandidatePair, ExactAddressPortAndComponent) {
  // The first and third pairs have the same local address, port and component and differ only in
  // the remote end, so the lookup below also fixes that the earlier pair wins.
  const Leg::CandidatePairs pairs = {{"10.0.0.1", "4000", "10.0.0.9", "5000", 1},
                                     {"10.0.0.1", "4001", "10.0.0.9", "5001", 2},
                                     {"10.0.0.1", "4000", "10.0.0.8", "6000", 1}};
  EXPECT_EQ(Leg::matchSelectedCandidatePair(pairs, "10.0.0.1", "4000", 1).remoteIp, "10.0.0.9");
  EXPECT_EQ(Leg::matchSelectedCandidatePair(pairs, "10.0.0.1", "4001", 2).remotePort, "5001");
  EXPECT_EQ(Leg::matchSelectedCandidatePair(pairs, "10.0.0.10", "4000", 1).component, 0);
  EXPECT_EQ(Leg::matchSelectedCandidatePair(pairs, "10.0.0.1", "400", 1).component, 0);
  // Address and port are right but belong to component 1, so asking for component 2 must find
  // nothing.
  EXPECT_EQ(Leg::matchSelectedCandidatePair(pairs, "10.0.0.1", "4000", 2).component, 0);
}

struct HostPortCase {
  const char* text;
  const char* host;
  const char* port;  // "kept" when the text has none
};

class SplitHostPort : public ::testing::TestWithParam<HostPortCase> {};

TEST_P(SplitHostPort, AtTheLastColon) {
  std::string host;
  // The port is filled beforehand so that the test can tell a port left untouched from one that
  // was set to an empty text.
  std::string port = "kept";
  Leg::splitHostPort(GetParam().text, host, port);
  EXPECT_EQ(host, GetParam().host);
  EXPECT_EQ(port, GetParam().port);
}

// Brackets are taken off the host. Because the split is at the last colon, an IPv6 address comes
// through whole only when it is in brackets: the bare "fd00::1" is cut into "fd00:" and "1".
INSTANTIATE_TEST_SUITE_P(Values, SplitHostPort,
                         ::testing::Values(HostPortCase{"127.0.0.1:5000", "127.0.0.1", "5000"},
                                           HostPortCase{"[fd00::1]:5000", "fd00::1", "5000"},
                                           HostPortCase{"127.0.0.1", "127.0.0.1", "kept"},
                                           HostPortCase{"fd00::1", "fd00:", "1"}));

// --- Calls between two user agents ---

// Starts alice and bob, both accounts customised alike, and alice calls
// bob, who answers: call is alice's handle of the call, answered bob's,
// once alice saw it connect. A fatal failure ends the caller's test
// through ASSERT_NO_FATAL_FAILURE.
void startAndConnect(WebRtcUserAgent& alice, WebRtcUserAgent& bob, ParticipantHandle& call,
                     ParticipantHandle& answered,
                     const WebRtcUserAgent::Customise& customise = nullptr) {
  ASSERT_TRUE(alice.start("alice", customise));
  // Bob has to be running before alice calls, since the call goes to the address he gives for
  // himself.
  ASSERT_TRUE(bob.start("bob", customise));
  call = alice.manager().createRemoteParticipant(resip::NameAddr(resip::Data(bob.uri("bob"))),
                                                 false, alice.account(), {}, "");
  Record incoming;
  // Bob's handle is not known before this record arrives, hence the 0. On failure his recorded
  // events are printed.
  ASSERT_TRUE(bob.manager().waitFor("onIncomingParticipant", 0, 10000, 1, &incoming))
      << bob.manager().names();
  answered = incoming.handle;
  bob.manager().answerParticipant(answered, false);
  // Only alice's side is waited for. A test that needs bob's side confirmed has to wait for that
  // itself.
  ASSERT_TRUE(alice.manager().waitFor("onParticipantConnected", call)) << alice.manager().names();
}

// The settings of one account, used for both ends of the call, and the log texts that prove they
// took effect.
struct CallCase {
  const char* name;
  std::string codecs;  // the account's audio codec letters
  int secureMode;      // 0 none, 1 SDES, 2 DTLS
  bool ice;
  bool rtcpMux;
  // Log texts that show the call used what the account asked for.
  std::vector<const char*> logged;
};

class WebRtcCall : public ::testing::TestWithParam<CallCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto_leg_XXXXXX";
    // A failure here ends SetUp and keeps the test body from running without a directory.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }

  void customise(ConversationProfile& profile) const {
    const CallCase& c = GetParam();
    // Each letter of the string becomes one codec entry of the account.
    profile.audioCodecs.assign(c.codecs.begin(), c.codecs.end());
    profile.setSecureMediaMode(static_cast<uint8_t>(c.secureMode));
    profile.iceEnabled = c.ice;
    profile.rtcpMuxEnabled = c.rtcpMux;
  }

  // A tone file of frequency Hz played in a loop into the call.
  void playTone(WebRtcUserAgent& agent, ParticipantHandle call, int frequency) {
    // The frequency is part of the file name because both agents share the directory; bob's 1500
    // Hz file must not overwrite the one alice is playing.
    const std::string wav = mDir + "/tone" + std::to_string(frequency) + ".wav";
    test_support::writeToneWav(wav, frequency, 8000, 48000, 1000);
    EXPECT_NE(agent.manager().playFileOrTone(call, wav, 0, 0), 0u);
  }

  // The strength of frequency Hz in what the call recorded.
  static double heard(const std::string& recording, int frequency) {
    int rate = 0;
    const auto samples = test_support::readMonoWav(recording, rate);
    // Less than a second of audio counts as nothing heard. The separate test for rate 0 is needed
    // because an empty recording with rate 0 would pass the size comparison. The 0 returned fails
    // the callers' limit of 2000.
    if (samples.size() < static_cast<size_t>(rate) || rate == 0) {
      return 0;
    }
    return test_support::peakToneAmplitude(samples, frequency, rate, rate / 4);
  }

  std::string mDir;
};

TEST_P(WebRtcCall, CarriesTonesDtmfAndStatistics) {
  // Opened outside the private network run so that it covers the whole call and can still be read
  // afterwards. The Debug level is also what makes the statistics ticks arm one another.
  resip::test::LogCapture log(resip::Log::Debug);
  const std::string whyNot = test_support::runInPrivateNetwork([this] {
    WebRtcUserAgent alice;
    WebRtcUserAgent bob;
    auto settings = [this](ConversationProfile& profile) { customise(profile); };
    ParticipantHandle call = 0;
    ParticipantHandle answered = 0;
    // An ASSERT inside the helper only returns from the helper; this wrapper makes its failure end
    // the lambda as well.
    ASSERT_NO_FATAL_FAILURE(startAndConnect(alice, bob, call, answered, settings));
    ASSERT_TRUE(bob.manager().waitFor("onParticipantConnectedConfirmed", answered))
        << bob.manager().names();
    EXPECT_TRUE(alice.manager().waitFor("onFirstRtpPacketReceived", call));
    EXPECT_TRUE(bob.manager().waitFor("onFirstRtpPacketReceived", answered));
    if (GetParam().ice) {
      // RFC 5245 section 9.1.3: the caller's offer names the selected pairs.
      EXPECT_TRUE(bob.manager().waitFor("onParticipantOfferReceived", answered));
    }

    // Both tones play at once with different frequencies, so each recording can be checked for the
    // other side's tone.
    playTone(alice, call, 1000);
    playTone(bob, answered, 1500);
    const std::string aliceHeard = mDir + "/alice.wav";
    const std::string bobHeard = mDir + "/bob.wav";
    alice.manager().recordParticipant(call, aliceHeard);
    bob.manager().recordParticipant(answered, bobHeard);
    // Both waits come before either recording is stopped, so each direction has enough audio for
    // the one second that heard() demands.
    EXPECT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(aliceHeard, 1.5)));
    EXPECT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(bobHeard, 1.5)));
    alice.manager().stopRecordParticipant(call);
    bob.manager().stopRecordParticipant(answered);

    alice.manager().sendDtmf(call, {"1#", 100, 70}, false);
    Record dtmf;
    EXPECT_TRUE(bob.manager().waitFor("onDtmfEvent", answered, 5000, 1, &dtmf));
    EXPECT_EQ(dtmf.code, 1);
    EXPECT_TRUE(bob.manager().waitFor("onDtmfEvent", answered, 5000, 2, &dtmf));
    // RFC 4733 numbers the digits 0 to 9 as themselves, the star as 10 and the hash as 11, so "1#"
    // must arrive as 1 and then 11.
    EXPECT_EQ(dtmf.code, 11);

    // The statistics come through a future, and get() blocks the test's thread until they are
    // there.
    const std::string stats = alice.manager().getCallStats(call).get();
    // With the last argument false the parser returns a discarded value instead of throwing, so
    // broken text fails the array check below and is printed.
    const auto json = nlohmann::json::parse(stats, nullptr, false);
    ASSERT_TRUE(json.is_array()) << stats;
    std::vector<std::string> types;
    for (const auto& stream : json) {
      types.push_back(stream.value("type", ""));
    }
    // The comparison is exact: one outgoing and one incoming stream in this order, with nothing
    // else beside them.
    EXPECT_EQ(types, (std::vector<std::string>{"outbound-rtp", "inbound-rtp"})) << stats;
    // At debug level each statistics tick of the call arms the next one,
    // 20000 ms later.
    auto statsTicks = [&alice] {
      std::vector<int> delays;
      for (const Record& record : alice.manager().all()) {
        if (record.kind == "delayed" && record.text == " CallStatsTimerCmd: ") {
          delays.push_back(record.code);
        }
      }
      return delays;
    };
    std::vector<int> ticks;
    std::vector<int> ticksAfter;
    // Both readings and the tick between them run as one piece on the SIP thread, so a timer
    // handled by that thread cannot slip in and add a delay of its own.
    ASSERT_TRUE(alice.onSipThread([&] {
      ticks = statsTicks();
      alice.manager().onCallStatsTimer(call);
      ticksAfter = statsTicks();
    }));
    // The list after the tick must be the earlier one with a single 20000 at its end: {20000}
    // before, for example, requires {20000, 20000} after.
    ticks.push_back(20000);
    EXPECT_EQ(ticksAfter, ticks);

    alice.manager().destroyParticipant(call);
    EXPECT_TRUE(bob.manager().waitFor("onParticipantTerminated", answered));
    EXPECT_TRUE(alice.manager().waitFor("onParticipantDestroyed", call));
    // The frequencies are crossed: bob's recording must hold the 1000 Hz that alice plays, and
    // hers his 1500 Hz.
    EXPECT_GT(heard(bobHeard, 1000), 2000) << "bob hears alice";
    EXPECT_GT(heard(aliceHeard, 1500), 2000) << "alice hears bob";
  });
  // This has to come before the log checks, because without the private network no call was made
  // that could have logged the texts.
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  for (const char* text : GetParam().logged) {
    EXPECT_TRUE(log.contains(text)) << text;
  }
}

// The media line gives away the profile used: RTP/AVP is plain, RTP/SAVP has its keys in the SDP,
// and UDP/TLS/RTP/SAVP takes them from DTLS. The number after it is the first payload type, 0 for
// PCMU and 111 for Opus here; the space behind it demands that another format follows.
INSTANTIATE_TEST_SUITE_P(
    Accounts, WebRtcCall,
    ::testing::Values(
        CallCase{"PlainPcmu", "FH", 0, false, true, {"m=audio 9 RTP/AVP 0 "}},
        CallCase{"PlainOpusWithoutMux", "AH", 0, false, false, {"m=audio 9 RTP/AVP 111 "}},
        CallCase{"SdesPcmu",
                 "FH",
                 1,
                 false,
                 true,
                 {"m=audio 9 RTP/SAVP 0 ", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:"}},
        CallCase{"DtlsWithoutIce", "AH", 2, false, true, {"UDP/TLS/RTP/SAVP 111 "}},
        CallCase{"IceDtlsOpus",
                 "AH",
                 2,
                 true,
                 true,
                 {"UDP/TLS/RTP/SAVP 111 ", "iceConnectionState changed to: 3",
                  "CandidatePairChanged localAddr: 127.0.0.1:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A call placed right after its account was added, before the user agent
// can have found the account's local address: the account and the call are
// posted together, so the call's offer is built first. Its media takes the
// transport's address, or without one the first host candidate, and the
// call connects with media both ways.
struct EarlyCallCase {
  // How alice's transport is bound, whether her account uses ICE, and the log text that tells
  // where the media address came from.
  const char* name;
  const char* transportAddress;  // empty: every IPv4 address
  bool ice;
  const char* logged;
};

class WebRtcEarlyCall : public ::testing::TestWithParam<EarlyCallCase> {};

TEST_P(WebRtcEarlyCall, ConnectsWithMediaBeforeTheAccountsAddressIsKnown) {
  resip::test::LogCapture log(resip::Log::Info);
  const EarlyCallCase& c = GetParam();
  const std::string whyNot = test_support::runInPrivateNetwork([&c] {
    WebRtcUserAgent alice;
    WebRtcUserAgent bob;
    // Alice gets only a transport at first; her account is added later together with the call. Bob
    // starts in the usual way and must be ready before that.
    ASSERT_TRUE(alice.startTransport(c.transportAddress));
    ASSERT_TRUE(bob.start("bob"));
    ParticipantHandle call = 0;
    ASSERT_TRUE(alice.onSipThread([&] {
      alice.addAccount("alice", [&c](ConversationProfile& profile) {
        // A preferred address in the profile would settle the question this test asks, so it is
        // cleared before the call is built.
        profile.preferredLocalIp.clear();
        profile.iceEnabled = c.ice;
      });
      call = alice.manager().createRemoteParticipant(resip::NameAddr(resip::Data(bob.uri("bob"))),
                                                     false, alice.account(), {}, "");
    }));
    Record incoming;
    // When the call does not reach bob the cause lies in alice's offer, so it is her events that
    // are printed.
    ASSERT_TRUE(bob.manager().waitFor("onIncomingParticipant", 0, 10000, 1, &incoming))
        << alice.manager().names();
    bob.manager().answerParticipant(incoming.handle, false);
    ASSERT_TRUE(alice.manager().waitFor("onParticipantConnected", call)) << alice.manager().names();
    // Being connected does not show that the chosen address works; RTP arriving at both ends does.
    EXPECT_TRUE(alice.manager().waitFor("onFirstRtpPacketReceived", call));
    EXPECT_TRUE(bob.manager().waitFor("onFirstRtpPacketReceived", incoming.handle));
    alice.manager().destroyParticipant(call);
    EXPECT_TRUE(bob.manager().waitFor("onParticipantTerminated", incoming.handle));
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  // This is the line that an offer without any address ends in, as the ICE restart test below
  // provokes on purpose.
  EXPECT_FALSE(log.contains("No usable local address"));
}

// Bound to one address, the media takes that address from the transport. Bound to every address
// there is none to take, so the first host candidate supplies it, and the longer log text tells
// the two ways apart.
INSTANTIATE_TEST_SUITE_P(
    Transports, WebRtcEarlyCall,
    ::testing::Values(EarlyCallCase{"BoundToLoopback", "127.0.0.1", false,
                                    "the media takes 127.0.0.1"},
                      EarlyCallCase{"BoundToEveryAddress", "", false,
                                    "No preferred local address yet, the media takes 127.0.0.1"},
                      EarlyCallCase{"BoundToEveryAddressWithIce", "", true,
                                    "No preferred local address yet, the media takes 127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A hold re-offer goes out at once on the established connection; the
// peer answers sendonly with recvonly, and media flows again on resume.
TEST(WebRtcCallHold, HoldAndResumeKeepTheMedia) {
  char pattern[] = "/tmp/velto_hold_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string whyNot = test_support::runInPrivateNetwork([&dir] {
    WebRtcUserAgent alice;
    WebRtcUserAgent bob;
    ParticipantHandle call = 0;
    ParticipantHandle answered = 0;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(alice, bob, call, answered));

    alice.manager().holdParticipant(call, true);
    Record held;
    // The record has two flags: flag2 is set at the side that is being held, flag1 at the side
    // that holds. Bob is therefore checked for flag2 and alice for flag1.
    ASSERT_TRUE(bob.manager().waitFor("onHoldStateChanged", answered, 5000, 1, &held))
        << bob.manager().names();
    EXPECT_TRUE(held.flag2) << "bob is held by alice";
    ASSERT_TRUE(alice.manager().waitFor("onHoldStateChanged", call, 5000, 1, &held));
    EXPECT_TRUE(held.flag1);
    EXPECT_EQ(held.code, 0);

    alice.manager().holdParticipant(call, false);
    // The count of 2 asks for the second change. With 1 the wait would be met by the earlier hold,
    // and the flag would still be true.
    ASSERT_TRUE(bob.manager().waitFor("onHoldStateChanged", answered, 5000, 2, &held));
    EXPECT_FALSE(held.flag2);
    ASSERT_TRUE(alice.manager().waitFor("onHoldStateChanged", call, 5000, 2, &held));
    EXPECT_FALSE(held.flag1);

    const std::string wav = dir + "/tone.wav";
    const std::string recording = dir + "/bob.wav";
    test_support::writeToneWav(wav, 1000, 8000, 48000, 1000);
    alice.manager().playFileOrTone(call, wav, 0, 0);
    // Recording starts only after the resume was seen on both sides, so a tone in the file cannot
    // stem from the time before the hold.
    bob.manager().recordParticipant(answered, recording);
    EXPECT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(recording, 1.5)));
    bob.manager().stopRecordParticipant(answered);
    alice.manager().destroyParticipant(call);
    EXPECT_TRUE(bob.manager().waitFor("onParticipantTerminated", answered));
    int rate = 0;
    const auto samples = test_support::readMonoWav(recording, rate);
    // More samples than the rate means more than a second of audio; a shorter recording ends the
    // lambda here instead of being measured.
    ASSERT_GT(samples.size(), static_cast<size_t>(rate));
    EXPECT_GT(test_support::peakToneAmplitude(samples, 1000, rate, rate / 4), 2000)
        << "bob hears alice after the resume";
  });
  // The directory is removed before the skip is decided, so it goes away in either case. A failed
  // ASSERT above returns only from the lambda and does not bypass this line.
  std::system(("rm -rf " + dir).c_str());
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

// An offer without a codec the account allows cannot be answered; the leg
// refused before any answer was built has no peer connection to close.
TEST(WebRtcCallRefused, NoCommonCodecIsRefusedBeforeAnyPeerConnection) {
  resip::test::LogCapture log(resip::Log::Info);
  // Kept outside the lambda because the log checks at the end need bob's handle to build their
  // texts.
  ParticipantHandle refused = 0;
  const std::string whyNot = test_support::runInPrivateNetwork([&refused] {
    WebRtcUserAgent alice;
    WebRtcUserAgent bob;
    ASSERT_TRUE(alice.start("alice", [](ConversationProfile& profile) {
      // Alice offers only what F and H stand for and bob allows only A, so the two lists share no
      // entry.
      profile.audioCodecs = {'F', 'H'};
    }));
    ASSERT_TRUE(
        bob.start("bob", [](ConversationProfile& profile) { profile.audioCodecs = {'A'}; }));
    const ParticipantHandle call = alice.manager().createRemoteParticipant(
        resip::NameAddr(resip::Data(bob.uri("bob"))), false, alice.account(), {}, "");
    Record incoming;
    ASSERT_TRUE(bob.manager().waitFor("onIncomingParticipant", 0, 10000, 1, &incoming));
    refused = incoming.handle;
    // The question is put before the rejection and must already be answered with no: the leg knows
    // from the offer alone that no codec fits.
    EXPECT_FALSE(bob.manager().canAcceptCall(refused));
    bob.manager().rejectParticipant(refused, 488);
    Record ended;
    ASSERT_TRUE(alice.manager().waitFor("onParticipantTerminated", call, 10000, 1, &ended));
    // The code bob rejects with has to travel back: 488, Not Acceptable Here in SIP, is what
    // alice's termination must carry.
    EXPECT_EQ(ended.code, 488);
    // The wait for the destroyed leg comes before the log is read, since one of the lines looked
    // for belongs to that destruction.
    EXPECT_TRUE(bob.manager().waitFor("onParticipantDestroyed", refused));
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  EXPECT_TRUE(log.contains("Can't accept - no common audio codecs"));
  EXPECT_TRUE(
      log.contains("LibWebRTCRemoteParticipant destroyed, handle=" + std::to_string(refused)));
  // The line is built with bob's handle, so a report of alice's leg under another handle does not
  // count against him.
  EXPECT_FALSE(log.contains("Call " + std::to_string(refused) + " report:"));
}

// An ICE restart of a call without ICE whose new preferred address gathers
// nothing usable: the renegotiation timer builds the offer again twice,
// 1100 ms apart, then the re-offer fails and the call goes on as it was.
TEST(WebRtcCallIceRestart, RetriesTwiceThenGivesUp) {
  resip::test::LogCapture log(resip::Log::Info);
  const std::string whyNot = test_support::runInPrivateNetwork([&log] {
    WebRtcUserAgent alice;
    WebRtcUserAgent bob;
    ParticipantHandle call = 0;
    ParticipantHandle answered = 0;
    ASSERT_NO_FATAL_FAILURE(startAndConnect(alice, bob, call, answered));

    // The profile is changed and the renegotiation started in one step on the SIP thread, so
    // nothing else on that thread comes between the new address and the offer built from it.
    ASSERT_TRUE(alice.onSipThread([&alice] {
      // An address from a range reserved for documentation, which no interface of the private
      // network has, so no candidate can be gathered on it.
      alice.profile().preferredLocalIp = "192.0.2.55";
      alice.manager().doRenegotiateCallsAfterPreferredAddrResolved(alice.account());
    }));
    // The number is how many delayed commands must have been recorded by then, so the first round
    // reads the first retry and the second round the second. The two delays of 1100 ms add up to
    // 2.2 seconds before the offer is given up.
    for (size_t retry : {1, 2}) {
      Record delayed;
      EXPECT_TRUE(alice.manager().waitFor("delayed", 0, 5000, retry, &delayed));
      EXPECT_EQ(delayed.code, 1100);
      EXPECT_NE(delayed.text.find("CallRenegotiateTimerCmd"), std::string::npos) << delayed.text;
    }
    EXPECT_TRUE(
        libwebrtc_test::waitUntil([&log] { return log.contains("No usable local address"); }));
    // Counted after the final failure was logged, so that a third retry armed before it would show
    // up here.
    EXPECT_EQ(alice.manager().count("delayed"), 2u);
    EXPECT_EQ(alice.manager().count("onParticipantTerminated", call), 0u);
    // Ending the call in the normal way is part of the proof: bob can only see it terminate now if
    // the failed re-offer had left it standing.
    alice.manager().destroyParticipant(call);
    EXPECT_TRUE(bob.manager().waitFor("onParticipantTerminated", answered));
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  // Two timers were armed and both must have fired; a retry that was scheduled but never run would
  // leave fewer lines.
  EXPECT_EQ(log.count("renegotiateTimerTick"), 2u);
}

}  // namespace
}  // namespace recon
