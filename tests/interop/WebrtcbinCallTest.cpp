// A call through the exported functions to a GStreamer webrtcbin peer
// behind a small SIP agent: ICE, DTLS-SRTP, BUNDLE and Opus. Once ICE has
// chosen, our side offers again naming the selected candidates, and the
// peer takes that offer too; Opus crosses both ways.

#include <gtest/gtest.h>

#include <string>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/ToneWav.h"
#include "support/WebrtcbinPeer.h"

namespace velto_test {
namespace {

// The test itself carries the SDP between bob, which speaks SIP, and peer, which handles the
// media: an offer goes from bob to peer and the answer back, once for the call and once for the
// re-offer. Steps that later ones build on use ASSERT; the checks on sound use EXPECT, so a silent
// side still lets the call be ended.
TEST(WebrtcbinCallTest, OpusCrossesBothWaysAndTheReofferAfterIceIsTaken) {
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const std::string peerHeard = host.dir() + "/webrtcbin_heard.wav";
  test_support::WebrtcbinPeer peer(kPeerToneHz, peerHeard);
  ASSERT_TRUE(peer.ready()) << "the webrtcbin peer did not start";
  test_support::SipAnswerer bob;

  AccData* acc = directAccount("127.0.0.1:" + std::to_string(bob.port()), freeUdpPort());
  setMedia(acc, MediaSetup{{VELTO_CODEC_OPUS, VELTO_CODEC_TELEPHONE_EVENT},
                           VELTO_SECURE_MEDIA_DTLS_SRTP,
                           true,
                           true});
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  uint32_t callId = 0;
  ASSERT_EQ(host.call(accId, "bob", &callId), 0);
  // The module cannot reach "connected" until this offer has been answered, so the answer is
  // fetched and sent before that wait.
  const std::string offer = bob.nextOffer(10000);
  ASSERT_NE(offer.find("a=group:BUNDLE"), std::string::npos) << offer;
  ASSERT_NE(offer.find("a=fingerprint:"), std::string::npos) << offer;
  const std::string answer = peer.answer(offer, 10000);
  ASSERT_FALSE(answer.empty()) << "no answer with candidates from webrtcbin";
  bob.answer(answer);
  ASSERT_TRUE(host.events().waitForCall("connected", callId));

  // ICE chose: the re-offer names the pair (RFC 8839 section 5.6).
  const std::string reoffer = bob.nextOffer(10000);
  ASSERT_NE(reoffer.find("a=remote-candidates:"), std::string::npos) << reoffer;
  const std::string reanswer = peer.answer(reoffer, 10000);
  ASSERT_FALSE(reanswer.empty()) << "webrtcbin did not take the re-offer";
  // The second exchange has to be closed too: under offer/answer rules no new offer may follow
  // while one is unanswered.
  bob.answer(reanswer);

  uint32_t player = 0;
  ASSERT_EQ(Call_PlayTone(host.module(), callId, "5", 0, &player), 0);
  const std::string heard = host.dir() + "/heard.wav";
  ASSERT_EQ(Call_RecordFile(host.module(), callId, heard.c_str()), 0);
  // Both files must fill while the call is up, so these waits come before the recording, the peer
  // and the call are stopped.
  EXPECT_TRUE(waitForWav(heard, kRecordedSeconds)) << "we recorded too little";
  EXPECT_TRUE(waitForWav(peerHeard, kRecordedSeconds)) << "webrtcbin recorded too little";
  EXPECT_EQ(Call_StopRecordFile(host.module(), callId), 0);
  EXPECT_TRUE(peer.stop());
  ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  bob.serve(500, reanswer);
  EXPECT_TRUE(bob.byeAnswered());
  EXPECT_TRUE(host.events().waitForCall("terminated", callId));

  int rate = 0;
  std::vector<int16_t> ours = test_support::readMonoWav(heard, rate);
  // Keeps only the last half second: at a rate of 16000 that is 8000 samples. The min keeps a
  // shorter recording whole instead of stepping before its start.
  ours.erase(ours.begin(), ours.end() - std::min<ptrdiff_t>(ours.size(), rate / 2));
  EXPECT_GT(test_support::findTone(ours, rate, kPeerToneHz).presentFraction, 0.5)
      << "we hear webrtcbin";
  // This overwrites rate with that of the peer's file, so our recording has to be searched first.
  const std::vector<int16_t> theirs = test_support::readMonoWav(peerHeard, rate);
  EXPECT_GT(test_support::findTone(theirs, rate, kOurToneHz, 20, -50).presentFraction, 0.2)
      << "webrtcbin hears us";
}

}  // namespace
}  // namespace velto_test
