// The WebRTC call leg calls a GStreamer webrtcbin peer (tests/interop/
// webrtcbin_peer.py) over ICE, DTLS-SRTP, BUNDLE and Opus, in a network
// namespace of the test's own. webrtcbin speaks no SIP: the test answers
// the leg's INVITEs itself with webrtcbin's answer, into which it writes
// the candidates webrtcbin trickled.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libwebrtc/peer_pair.h"
#include "resiprocate/recon/WebRtcUserAgent.hxx"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"
#include "support/WebrtcbinPeer.h"

namespace recon {
namespace {

using test::Record;
using test::WebRtcUserAgent;

TEST(WebRtcCallWithWebrtcbin, OpusCrossesBothWaysOverIceDtlsAndBundle) {
  char pattern[] = "/tmp/velto_leg_webrtcbin_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string whyNot = test_support::runInPrivateNetwork([&dir] {
    const std::string peerHeard = dir + "/webrtcbin_heard.wav";
    test_support::WebrtcbinPeer peer(1500, peerHeard);
    ASSERT_TRUE(peer.ready()) << "the webrtcbin peer did not start";

    WebRtcUserAgent alice;
    ASSERT_TRUE(alice.start("alice", [](ConversationProfile& profile) {
      profile.audioCodecs = {'A', 'H'};
      profile.setSecureMediaMode(ConversationProfile::Dtls);
      profile.iceEnabled = true;
      profile.rtcpMuxEnabled = true;
      profile.avpfEnabled = true;
    }));
    test_support::SipAnswerer bob;
    const ParticipantHandle call = alice.manager().createRemoteParticipant(
        resip::NameAddr(resip::Data(bob.uri())), false, alice.account(), {}, "");
    const std::string offer = bob.nextOffer(10000);
    ASSERT_NE(offer.find("a=group:BUNDLE"), std::string::npos) << offer;
    ASSERT_NE(offer.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << offer;
    const std::string answer = peer.answer(offer, 1500);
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
    EXPECT_TRUE(peer.stop());
    alice.manager().destroyParticipant(call);
    bob.serve(500, answer);

    int rate = 0;
    const auto ours = test_support::readMonoWav(heard, rate);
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
