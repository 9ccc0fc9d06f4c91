#include "support/BaresipPeer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/NetNamespace.h"
#include "support/Sipp.h"
#include "support/ToneWav.h"

namespace test_support {
namespace {

// The level of the tone each peer sends (amplitude 8000).
constexpr double kSentToneDbfs = -12.25;

struct MediaCase {
  const char* name;
  const char* codecs;
  MediaEncryption encryption;
  bool ice;
  bool rtcpMux;
};

class BaresipMediaTest : public ::testing::TestWithParam<MediaCase> {
 protected:
  static BaresipPeer::Options options(const std::string& user, double toneHz) {
    BaresipPeer::Options options;
    options.user = user;
    options.audioCodecs = GetParam().codecs;
    options.encryption = GetParam().encryption;
    options.ice = GetParam().ice;
    options.rtcpMux = GetParam().rtcpMux;
    options.toneHz = toneHz;
    options.record = true;
    return options;
  }

  // Where a peer's recording holds the other's tone, and not its own.
  static void expectHeard(BaresipPeer& peer, double heardHz, double ownHz) {
    const std::string path = peer.stopAndFindRecording();
    ASSERT_FALSE(path.empty());
    const WavAudio audio = readWav(path);
    const ToneFinding heard = findTone(audio.mono(), audio.rate, heardHz);
    // It records from the first packet it decodes.
    EXPECT_GT(heard.presentFraction, 0.9);
    EXPECT_NEAR(heard.levelDbfs, kSentToneDbfs, 1.0);
    EXPECT_DOUBLE_EQ(findTone(audio.mono(), audio.rate, ownHz).presentFraction, 0.0);
  }

  // Two peers call, hear each other's tone, pass DTMF and hang up.
  void callHearAndPassDtmf() {
    BaresipPeer alice(options("alice", 1000));
    BaresipPeer bob(options("bob", 1500));
    ASSERT_TRUE(alice.ready());
    ASSERT_TRUE(bob.ready());

    ASSERT_TRUE(alice.dial(bob.uri()));
    ASSERT_TRUE(alice.waitForEvent("CALL_ESTABLISHED"));
    const auto established = bob.waitForEvent("CALL_ESTABLISHED");
    ASSERT_TRUE(established);
    EXPECT_EQ(established->peerUri, "sip:alice@127.0.0.1");
    ASSERT_TRUE(alice.waitForRecording(1.5));
    ASSERT_TRUE(bob.waitForRecording(1.5));

    ASSERT_TRUE(alice.sendDtmf("7#"));
    EXPECT_TRUE(bob.waitForDtmf('7'));
    EXPECT_TRUE(bob.waitForDtmf('#'));
    EXPECT_EQ(bob.receivedDtmf(), "7#");

    ASSERT_TRUE(alice.hangup());
    EXPECT_TRUE(bob.waitForEvent("CALL_CLOSED"));
    expectHeard(alice, 1500, 1000);
    expectHeard(bob, 1000, 1500);
  }
};

TEST_P(BaresipMediaTest, PeersHearEachOtherAndPassDtmf) {
  if (!GetParam().ice) {
    callHearAndPassDtmf();
    return;
  }
  // baresip's ICE gathers no loopback address: its peers get an address
  // of TEST-NET-2 on loopback, in a namespace of their own.
  const std::string whyNot = runInPrivateNetwork([this] {
    ASSERT_TRUE(ip("addr add 198.51.100.1/32 dev lo"));
    callHearAndPassDtmf();
  });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, BaresipMediaTest,
    ::testing::Values(MediaCase{"PlainPcmu", "pcmu", MediaEncryption::None, false, false},
                      MediaCase{"SdesPcmu", "pcmu", MediaEncryption::SrtpMandatory, false, false},
                      MediaCase{"DtlsOpusIceRtcpMux", "opus/48000/2", MediaEncryption::DtlsSrtp,
                                true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that does not answer on its own rings until answer(); a call on
// hold is offered again.
TEST(BaresipPeerTest, AnswersWhenToldAndHoldsAndResumes) {
  BaresipPeer alice;
  BaresipPeer::Options manual;
  manual.user = "bob";
  manual.autoAnswer = false;
  BaresipPeer bob(manual);
  ASSERT_TRUE(alice.ready());
  ASSERT_TRUE(bob.ready());

  ASSERT_TRUE(alice.dial(bob.uri()));
  ASSERT_TRUE(bob.waitForEvent("CALL_INCOMING"));
  EXPECT_FALSE(alice.waitForEvent("CALL_ESTABLISHED", 300));
  ASSERT_TRUE(bob.answer());
  ASSERT_TRUE(alice.waitForEvent("CALL_ESTABLISHED"));
  ASSERT_TRUE(bob.waitForEvent("CALL_ESTABLISHED"));

  for (bool hold : {true, false}) {
    ASSERT_TRUE(hold ? alice.hold() : alice.resume());
    const auto reoffer = bob.waitForEvent("CALL_REMOTE_SDP");
    ASSERT_TRUE(reoffer);
    EXPECT_EQ(reoffer->param, "offer");
  }
  ASSERT_TRUE(bob.hangup());
  EXPECT_TRUE(alice.waitForEvent("CALL_CLOSED"));
}

// A peer with a registrar registers there, answering its digest challenge.
TEST(BaresipPeerTest, RegistersAtItsRegistrar) {
  PortPeer registrar = startSipp(VELTO_TEST_DATA_DIR "/sipp/registrar_digest.xml", "u1");
  ASSERT_TRUE(registrar);
  BaresipPeer::Options options;
  options.user = "carol";
  options.registrar = "127.0.0.1:" + std::to_string(registrar.port);
  options.password = "secret";
  BaresipPeer carol(options);
  ASSERT_TRUE(carol.ready());
  EXPECT_TRUE(carol.waitUntilRegistered());
  EXPECT_EQ(registrar.process->waitForExit(10000), 0);
}

// baresip carries 4 calls at once unless told otherwise; the fifth of five
// dialled at once is established only with a higher limit on both sides.
TEST(BaresipPeerTest, CarriesAsManyCallsAsItsLimitAllows) {
  for (const int maxCalls : {0, 6}) {
    BaresipPeer::Options options("alice");
    options.maxCalls = maxCalls;
    BaresipPeer alice(options);
    options.user = "bob";
    BaresipPeer bob(options);
    ASSERT_TRUE(alice.ready());
    ASSERT_TRUE(bob.ready());
    for (int call = 0; call < 5; ++call) {
      ASSERT_TRUE(alice.dial(bob.uri()));
    }
    int established = 0;
    while (alice.waitForEvent("CALL_ESTABLISHED", 1000)) {
      ++established;
    }
    EXPECT_EQ(established, maxCalls == 0 ? 4 : 5) << "maxCalls " << maxCalls;
  }
}

}  // namespace
}  // namespace test_support
