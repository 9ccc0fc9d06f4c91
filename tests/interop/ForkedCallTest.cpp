// A call forked by kamailio to two phones registered as one user (two
// baresips): both ring, the one that rang second answers. The host knows
// the call by Call_Invite's id throughout; the other phone is cancelled;
// audio crosses both ways with the phone that answered; Call_Bye ends it.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/BaresipPeer.h"
#include "support/LoopbackCapture.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

// The SIP port in the Contact of each 180 that reached port, in order.
std::vector<int> ringingContactPorts(test_support::LoopbackCapture& capture, int port) {
  std::vector<int> ports;
  const std::regex contact("Contact: <sip:[^@]*@127\\.0\\.0\\.1:([0-9]+)");
  for (const auto& datagram : capture.datagrams([port](const test_support::CapturedDatagram& d) {
         return d.destinationPort == port && d.payload.rfind("SIP/2.0 180", 0) == 0;
       })) {
    std::smatch match;
    if (std::regex_search(datagram.payload, match, contact)) {
      ports.push_back(std::stoi(match[1]));
    }
  }
  return ports;
}

TEST(ForkedCallTest, TheSecondPhoneAnswersWithAudioUnderTheCallsId) {
  resip::test::KamailioOptions kamailioOptions;
  kamailioOptions.children = 1;
  resip::test::Kamailio kamailio(kamailioOptions);
  ASSERT_TRUE(kamailio.ready());
  test_support::LoopbackCapture capture;
  ASSERT_EQ(capture.whyNot(), "");

  // Each phone its own tone, to tell which one we hear.
  std::vector<std::unique_ptr<BaresipPeer>> phones;
  for (double hz : {kPeerToneHz, 1200.0}) {
    test_support::BaresipOptions options("bob");
    options.registrar = kamailio.hostPort();
    options.password = resip::test::Kamailio::password();
    options.autoAnswer = false;
    options.toneHz = hz;
    options.record = true;
    phones.push_back(std::make_unique<BaresipPeer>(options));
    ASSERT_TRUE(phones.back()->ready());
    ASSERT_TRUE(phones.back()->waitUntilRegistered());
  }

  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  uint32_t accId = 0;
  ASSERT_EQ(
      Account_Add(host.module(),
                  accountFor(kamailio.hostPort(), "alice", VELTO_TRANSPORT_UDP, ourPort), &accId),
      0);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  ASSERT_TRUE(waitForAccountAddress(host));

  uint32_t callId = 0;
  ASSERT_EQ(host.call(accId, "bob", &callId), 0);
  for (auto& phone : phones) {
    ASSERT_TRUE(phone->waitForEvent("CALL_INCOMING"));
  }
  // Both 180s reached us: the later one made the call's second leg.
  std::vector<int> ringing;
  for (int tries = 0; tries < 250 && ringing.size() < 2; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ringing = ringingContactPorts(capture, ourPort);
  }
  ASSERT_EQ(ringing.size(), 2u);
  const size_t second = phones[0]->sipPort() == ringing[1] ? 0 : 1;
  BaresipPeer& answering = *phones[second];
  BaresipPeer& cancelled = *phones[1 - second];
  ASSERT_TRUE(answering.answer());

  ASSERT_TRUE(host.events().waitForCall("connected", callId, nullptr, BaresipPeer::kWaitMs));
  EXPECT_TRUE(answering.waitForEvent("CALL_ESTABLISHED"));
  EXPECT_TRUE(cancelled.waitForEvent("CALL_CLOSED"));

  uint32_t player = 0;
  ASSERT_EQ(Call_PlayTone(host.module(), callId, "5", 0, &player), 0);
  const std::string heard = host.dir() + "/heard.wav";
  ASSERT_EQ(Call_RecordFile(host.module(), callId, heard.c_str()), 0);
  EXPECT_TRUE(waitForWav(heard, kRecordedSeconds)) << "we recorded too little";
  EXPECT_TRUE(answering.waitForRecording(kRecordedSeconds + 0.5));
  EXPECT_EQ(Call_StopRecordFile(host.module(), callId), 0);

  ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  EXPECT_TRUE(answering.waitForEvent("CALL_CLOSED"));
  CallEvent terminated;
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, &terminated));

  int rate = 0;
  std::vector<int16_t> ours = test_support::readMonoWav(heard, rate);
  ours.erase(ours.begin(), ours.end() - std::min<ptrdiff_t>(ours.size(), rate / 2));
  const double answeringHz = second == 0 ? kPeerToneHz : 1200.0;
  EXPECT_GT(test_support::findTone(ours, rate, answeringHz).presentFraction, 0.5)
      << "we do not hear the phone that answered";
  const std::vector<int16_t> theirs = test_support::readMonoWav(answering.recordingPath(), rate);
  EXPECT_GT(test_support::findTone(theirs, rate, kOurToneHz, 20, -50).presentFraction, 0.2)
      << "the phone that answered does not hear us";

  // Every event of a call the host heard named Call_Invite's id (the mixer
  // switches to no call at the end), each end once.
  for (const CallEvent& event : host.events().callEvents()) {
    EXPECT_EQ(event.callId, event.kind == "switched" && event.callId == 0 ? 0 : callId)
        << event.kind;
  }
  EXPECT_EQ(host.events().countCall("connected", callId), 1u);
  EXPECT_EQ(host.events().countCall("terminated", callId), 1u);
}

}  // namespace
}  // namespace velto_test
