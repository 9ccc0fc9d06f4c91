// One call each way through the exported functions with linphonec, a
// second real user agent besides baresip: connected, audio both ways, ended
// by the side that did not place it. Skipped where linphonec is missing.

#include <gtest/gtest.h>

#include <string>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/LinphonePeer.h"
#include "support/ToneWav.h"

namespace velto_test {
namespace {

using test_support::LinphonePeer;

constexpr double kLinphonecLagSeconds = 0.5;

class LinphoneCallTest : public ::testing::TestWithParam<bool> {};

TEST_P(LinphoneCallTest, AudioCrossesBothWays) {
  const bool weCall = GetParam();
  LinphonePeer frank(/*autoAnswer=*/weCall, kPeerToneHz);
  if (!frank.ready()) {
    GTEST_SKIP() << frank.whyNot();
  }
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(frank.sipPort()), ourPort);
  setMedia(acc, MediaSetup{{VELTO_CODEC_PCMU, VELTO_CODEC_TELEPHONE_EVENT}});
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  uint32_t callId = 0;
  if (weCall) {
    ASSERT_EQ(host.call(accId, "frank", &callId), 0);
  } else {
    frank.command("call sip:alice@127.0.0.1:" + std::to_string(ourPort));
    callId = host.events().waitForIncoming(0, LinphonePeer::kWaitMs);
    ASSERT_NE(callId, 0u) << frank.output();
    ASSERT_EQ(Call_Accept(host.module(), callId, 0), 0);
  }
  ASSERT_TRUE(host.events().waitForCall("connected", callId, nullptr, LinphonePeer::kWaitMs));
  ASSERT_TRUE(frank.waitForOutput("connected")) << frank.output();

  uint32_t player = 0;
  ASSERT_EQ(Call_PlayTone(host.module(), callId, "5", 0, &player), 0);
  const std::string heard = host.dir() + "/heard.wav";
  ASSERT_EQ(Call_RecordFile(host.module(), callId, heard.c_str()), 0);
  // linphonec starts recording a little later than we do and its file
  // cannot be measured before the call ends: the call lasts a bit longer.
  EXPECT_TRUE(waitForWav(heard, kRecordedSeconds + kLinphonecLagSeconds))
      << "we recorded too little";
  EXPECT_EQ(Call_StopRecordFile(host.module(), callId), 0);

  if (weCall) {
    frank.command("terminate");
  } else {
    ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  }
  EXPECT_TRUE(host.events().waitForCall("terminated", callId, nullptr, LinphonePeer::kWaitMs));
  EXPECT_TRUE(frank.waitForOutput("ended")) << frank.output();
  // linphonec writes its recording's header when the call ends.
  EXPECT_TRUE(waitForWav(frank.recording(), kRecordedSeconds)) << "linphonec recorded too little";
  EXPECT_EQ(host.events().countCall("connected", callId), 1u);
  EXPECT_EQ(host.events().countCall("terminated", callId), 1u);

  int rate = 0;
  std::vector<int16_t> ours = test_support::readMonoWav(heard, rate);
  ours.erase(ours.begin(), ours.end() - std::min<ptrdiff_t>(ours.size(), rate / 2));
  EXPECT_GT(test_support::findTone(ours, rate, kPeerToneHz).presentFraction, 0.5)
      << "we hear linphonec";
  const std::vector<int16_t> theirs = test_support::readMonoWav(frank.recording(), rate);
  EXPECT_GT(test_support::findTone(theirs, rate, kOurToneHz, 20, -50).presentFraction, 0.2)
      << "linphonec hears us";
}

INSTANTIATE_TEST_SUITE_P(Calls, LinphoneCallTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WeCall" : "LinphonecCalls");
});

}  // namespace
}  // namespace velto_test
