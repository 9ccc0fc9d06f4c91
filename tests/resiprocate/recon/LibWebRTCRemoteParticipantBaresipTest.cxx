// The WebRTC call leg against baresip on loopback, in a network namespace
// of the test's own: calls both ways with PCMU and Opus, RTCP multiplexed
// or not, SDES (our offer carries tags 1 and 2), DTLS-SRTP without ICE, and
// ICE with DTLS. Tones cross both ways and DTMF (RFC 4733) both ways.

#include <gtest/gtest.h>

#include <string>

#include "libwebrtc/peer_pair.h"
#include "resiprocate/recon/WebRtcUserAgent.hxx"
#include "support/BaresipPeer.h"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace recon {
namespace {

using test::Record;
using test::WebRtcUserAgent;
using test_support::BaresipPeer;
using test_support::MediaEncryption;

// The two sides play different frequencies, so a side that recorded its own tone cannot pass for
// one that heard the other.
constexpr int kBaresipHz = 1500;
constexpr int kOurHz = 1000;

// One call with the settings of both ends. Codecs, encryption, ICE and RTCP multiplexing have to
// fit together within a row, or the call is not set up.
struct BaresipCase {
  const char* name;
  bool weCall;
  std::string ourCodecs;  // the account's audio codec letters
  const char* baresipCodecs;
  int secureMode;  // ours: 0 none, 1 SDES, 2 DTLS
  MediaEncryption baresipEncryption;
  bool ice;
  bool rtcpMux;
};

class WebRtcCallWithBaresip : public ::testing::TestWithParam<BaresipCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/velto_leg_baresip_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }

  // The body of the test, kept in a void member because the ASSERT macros return from the function
  // they stand in, and because it has to be run from inside the private network.
  void run();

  // The call, established on both sides; 0 when it was not.
  ParticipantHandle establish(WebRtcUserAgent& us, BaresipPeer& baresip) {
    ParticipantHandle call = 0;
    if (GetParam().weCall) {
      // When we call, the handle is known at once and the wait can name it. When baresip calls,
      // the handle is only learned from the incoming record, so that wait is given 0.
      call = us.manager().createRemoteParticipant(
          resip::NameAddr(resip::Data("<" + baresip.uri() + ">")), false, us.account(), {}, "");
      if (!us.manager().waitFor("onParticipantConnected", call, BaresipPeer::kWaitMs)) {
        return 0;
      }
    } else {
      Record incoming;
      if (!baresip.dial("sip:alice@127.0.0.1:" + std::to_string(us.port())) ||
          !us.manager().waitFor("onIncomingParticipant", 0, BaresipPeer::kWaitMs, 1, &incoming)) {
        return 0;
      }
      call = incoming.handle;
      us.manager().answerParticipant(call, false);
    }
    // Our side being connected or having answered is not enough; baresip must report the call as
    // established too.
    return baresip.waitForEvent("CALL_ESTABLISHED") ? call : 0;
  }

  std::string mDir;
};

void WebRtcCallWithBaresip::run() {
  const BaresipCase& c = GetParam();
  // baresip's ICE gathers no loopback address: it gets one of TEST-NET-2
  // on loopback.
  if (c.ice) {
    // The address is added inside the private namespace, before baresip starts and gathers its
    // candidates.
    ASSERT_TRUE(test_support::ip("addr add 198.51.100.1/32 dev lo"));
  }
  test_support::BaresipOptions options;
  options.audioCodecs = c.baresipCodecs;
  options.encryption = c.baresipEncryption;
  options.ice = c.ice;
  options.rtcpMux = c.rtcpMux;
  options.toneHz = kBaresipHz;
  options.record = true;
  BaresipPeer baresip(options);
  ASSERT_TRUE(baresip.ready());

  WebRtcUserAgent us;
  ASSERT_TRUE(us.start("alice", [&c](ConversationProfile& profile) {
    // The string is taken apart into letters, one codec each: "FH" becomes 'F' and 'H'.
    profile.audioCodecs.assign(c.ourCodecs.begin(), c.ourCodecs.end());
    profile.setSecureMediaMode(static_cast<uint8_t>(c.secureMode));
    profile.iceEnabled = c.ice;
    profile.rtcpMuxEnabled = c.rtcpMux;
  }));
  const ParticipantHandle call = establish(us, baresip);
  // On failure the names of the events recorded so far are printed, which shows how far the call
  // got.
  ASSERT_NE(call, 0u) << us.manager().names();
  EXPECT_TRUE(us.manager().waitFor("onFirstRtpPacketReceived", call));

  const std::string ourTone = mDir + "/ours.wav";
  const std::string heard = mDir + "/heard.wav";
  test_support::writeToneWav(ourTone, kOurHz, 8000, 48000, 1000);
  us.manager().playFileOrTone(call, ourTone, 0, 0);
  us.manager().recordParticipant(call, heard);
  // Both recordings must reach 1.5 before anything is stopped, because the checks at the end
  // demand more than one second of samples.
  EXPECT_TRUE(libwebrtc_test::waitUntil(libwebrtc_test::recordingGrew(heard, 1.5)));
  EXPECT_TRUE(baresip.waitForRecording(1.5));
  us.manager().stopRecordParticipant(call);

  // Two digits are sent in one request and both must arrive, so a sender that stops after the
  // first is noticed.
  us.manager().sendDtmf(call, {"7#", 100, 70}, false);
  EXPECT_TRUE(baresip.waitForDtmf('7'));
  EXPECT_TRUE(baresip.waitForDtmf('#'));
  ASSERT_TRUE(baresip.sendDtmf("5"));
  Record dtmf;
  EXPECT_TRUE(us.manager().waitFor("onDtmfEvent", call, 5000, 1, &dtmf));
  EXPECT_EQ(dtmf.code, 5);

  us.manager().destroyParticipant(call);
  EXPECT_TRUE(baresip.waitForEvent("CALL_CLOSED"));
  // baresip is stopped before its recording is read, and our own recording was stopped earlier, so
  // neither file is still being written.
  const std::string theirs = baresip.stopAndFindRecording();
  int rate = 0;
  const auto ourSamples = test_support::readMonoWav(heard, rate);
  // As many samples as the rate make one second of mono audio. The assertion also ends the test
  // before the tone is measured on a recording that is too short.
  ASSERT_GT(ourSamples.size(), static_cast<size_t>(rate));
  // The frequencies are crossed: our file must hold baresip's 1500 Hz and baresip's file our 1000
  // Hz. The window of rate / 4 samples is a quarter of a second, 2000 samples at a rate of 8000.
  EXPECT_GT(test_support::peakToneAmplitude(ourSamples, kBaresipHz, rate, rate / 4), 2000)
      << "we hear baresip";
  const auto theirSamples = test_support::readMonoWav(theirs, rate);
  ASSERT_GT(theirSamples.size(), static_cast<size_t>(rate));
  EXPECT_GT(test_support::peakToneAmplitude(theirSamples, kOurHz, rate, rate / 4), 2000)
      << "baresip hears us";
}

TEST_P(WebRtcCallWithBaresip, TonesAndDtmfCrossBothWays) {
  const std::string whyNot = test_support::runInPrivateNetwork([this] { run(); });
  // A non-empty text is the reason why the private network could not be had; the test is then
  // skipped, not failed.
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

// Within each row "FH" goes with pcmu and "AH" with opus, mode 1 with SrtpMandatory and mode 2
// with DtlsSrtp. A new row has to keep these pairs in step on both sides.
INSTANTIATE_TEST_SUITE_P(
    Calls, WebRtcCallWithBaresip,
    ::testing::Values(BaresipCase{"WeCallPcmu", true, "FH", "pcmu", 0, MediaEncryption::None, false,
                                  false},
                      BaresipCase{"BaresipCallsPcmu", false, "FH", "pcmu", 0, MediaEncryption::None,
                                  false, false},
                      BaresipCase{"WeCallOpusMux", true, "AH", "opus/48000/2", 0,
                                  MediaEncryption::None, false, true},
                      BaresipCase{"WeCallSdes", true, "FH", "pcmu", 1,
                                  MediaEncryption::SrtpMandatory, false, false},
                      BaresipCase{"BaresipCallsSdes", false, "FH", "pcmu", 1,
                                  MediaEncryption::SrtpMandatory, false, false},
                      BaresipCase{"WeCallDtlsWithoutIce", true, "AH", "opus/48000/2", 2,
                                  MediaEncryption::DtlsSrtp, false, true},
                      BaresipCase{"WeCallIceDtls", true, "AH", "opus/48000/2", 2,
                                  MediaEncryption::DtlsSrtp, true, true},
                      BaresipCase{"BaresipCallsIceDtls", false, "AH", "opus/48000/2", 2,
                                  MediaEncryption::DtlsSrtp, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recon
