// Call signalling through the exported functions against SIPp on loopback,
// where no media is needed: an outgoing INVITE without offer refused busy,
// one that rings until the invite time-out cancels it, and single-call mode
// turning a second incoming call away.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"
#include "velto/SettingsApi.h"

namespace velto_test {
namespace {

std::string callScenario(const std::string& name) {
  return std::string(VELTO_TEST_DATA_DIR) + "/sipp/module/" + name;
}

// An account that does not register and calls without offer, so that no
// media is needed before the peer answers.
uint32_t addCallingAccount(ModuleHost& host, const std::string& server, uint16_t localPort) {
  AccData* acc = accountFor(server, "alice", VELTO_TRANSPORT_UDP, localPort);
  Acc_SetExpireTime(acc, 0);
  Acc_SetInviteWithoutOffer(acc, 1);
  uint32_t accId = 0;
  EXPECT_EQ(Account_Add(host.module(), acc, &accId), 0);
  return accId;
}

TEST(SippCallTest, ABusyCalleeEndsTheCallWith486) {
  auto bob = test_support::startSipp(callScenario("callee_busy_offerless.xml"), "u1");
  ASSERT_TRUE(bob);
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId =
      addCallingAccount(host, "127.0.0.1:" + std::to_string(bob.port), freeUdpPort());
  uint32_t callId = 0;
  ASSERT_EQ(host.call(accId, "bob", &callId), 0);
  CallEvent terminated;
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, &terminated));
  EXPECT_EQ(terminated.detail, "486");
  EXPECT_EQ(bob.process->waitForExit(5000), 0);
}

// The time-out of 1 s is raised to 5 s; the ringing call is then cancelled.
TEST(SippCallTest, TheInviteTimeOutCancelsARingingCall) {
  auto bob = test_support::startSipp(callScenario("callee_rings_until_cancel.xml"), "u1");
  ASSERT_TRUE(bob);
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId =
      addCallingAccount(host, "127.0.0.1:" + std::to_string(bob.port), freeUdpPort());
  uint32_t callId = 0;
  const auto invited = std::chrono::steady_clock::now();
  ASSERT_EQ(host.call(accId, "bob", &callId, 1), 0);
  CallEvent ringing;
  ASSERT_TRUE(host.events().waitForCall("proceeding", callId, &ringing));
  EXPECT_EQ(ringing.detail, "180 Ringing");
  CallEvent terminated;
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, &terminated, 10000));
  EXPECT_GE(std::chrono::steady_clock::now() - invited, std::chrono::seconds(5));
  EXPECT_EQ(terminated.detail, "487");
  EXPECT_EQ(bob.process->waitForExit(5000), 0);
}

// The second caller hears 486 at once and the host never hears of it; the
// first one still rings until the host declines it.
TEST(SippCallTest, SingleCallModeTurnsASecondCallAway) {
  ModuleHost host([](IniData* ini) { Ini_SetSingleCallMode(ini, 1); });
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t localPort = freeUdpPort();
  addCallingAccount(host, "127.0.0.1:5999", localPort);
  const std::vector<std::string> toAlice = {"127.0.0.1:" + std::to_string(localPort), "-s",
                                            "alice"};

  auto first =
      test_support::startSipp(callScenario("caller_offerless_declined.xml"), "u1", toAlice);
  ASSERT_TRUE(first);
  const uint32_t callId = host.events().waitForIncoming();
  ASSERT_NE(callId, 0u);
  auto second = test_support::startSipp(callScenario("caller_offerless_busy.xml"), "u1", toAlice);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.process->waitForExit(5000), 0);

  EXPECT_EQ(Call_Reject(host.module(), callId, 603), 0);
  EXPECT_EQ(first.process->waitForExit(5000), 0);
  ASSERT_TRUE(host.events().waitForCall("terminated", callId));
  size_t incoming = 0;
  for (const CallEvent& event : host.events().callEvents()) {
    incoming += event.kind == "incoming" ? 1 : 0;
  }
  EXPECT_EQ(incoming, 1u);
}

}  // namespace
}  // namespace velto_test
