// A hundred calls with baresip, one after the other: placed by us and by
// baresip in turn, answered, and ended by the side that did not place it.
// Every call leaves nothing behind: the module's threads are as many after
// the last call as after the first (memory: the address sanitizer's leak
// check at exit).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/ThreadCount.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

constexpr int kCalls = 100;

TEST(CallCyclesTest, EveryCallEndsItsThreads) {
  test_support::BaresipOptions options;
  BaresipPeer baresip(options);
  ASSERT_TRUE(baresip.ready());
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(baresip.sipPort()), ourPort);
  setMedia(acc, MediaSetup{{VELTO_CODEC_PCMU}});
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  int threads = 0;
  size_t incoming = 0;
  for (int call = 0; call < kCalls && !HasFailure(); ++call) {
    const bool weCall = call % 2 == 0;
    uint32_t callId = 0;
    if (weCall) {
      ASSERT_EQ(host.call(accId, "baresip", &callId), 0);
    } else {
      ASSERT_TRUE(baresip.dial("sip:alice@127.0.0.1:" + std::to_string(ourPort)));
      callId = host.events().waitForIncoming(incoming++, BaresipPeer::kWaitMs);
      ASSERT_NE(callId, 0u) << "call " << call;
      ASSERT_EQ(Call_Accept(host.module(), callId, 0), 0);
    }
    ASSERT_TRUE(host.events().waitForCall("connected", callId, nullptr, BaresipPeer::kWaitMs))
        << "call " << call;
    ASSERT_TRUE(baresip.waitForEvent("CALL_ESTABLISHED")) << "call " << call;
    if (weCall) {
      ASSERT_TRUE(baresip.hangup());
    } else {
      ASSERT_EQ(Call_Bye(host.module(), callId), 0);
    }
    ASSERT_TRUE(host.events().waitForCall("terminated", callId, nullptr, BaresipPeer::kWaitMs))
        << "call " << call;
    ASSERT_TRUE(baresip.waitForEvent("CALL_CLOSED")) << "call " << call;
    // The first call starts what lives as long as the module; what it
    // started for itself alone has ended a second later.
    if (call == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      threads = test_support::threadCount();
    }
  }
  EXPECT_EQ(test_support::threadCountSettledAt(threads), threads);
}

}  // namespace
}  // namespace velto_test
