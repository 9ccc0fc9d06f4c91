// Registration exchanges that SIPp plays as the registrar: an interval the
// registrar finds too brief (423), and a registrar that sees this side
// behind a NAT (Via received and rport) and gets the Contact rewritten.

#include <string>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

test_support::PortPeer startRegistrar(const std::string& scenario) {
  return test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + scenario, "u1");
}

uint32_t addAccount(ModuleHost& host, int registrarPort, bool rewriteContact) {
  AccData* acc =
      accountFor("127.0.0.1:" + std::to_string(registrarPort), "alice", VELTO_TRANSPORT_UDP,
                 static_cast<uint16_t>(test_support::freePort(test_support::PortUse::Udp)));
  Acc_SetRewriteContactIp(acc, rewriteContact ? 1 : 0);
  uint32_t accId = 0;
  EXPECT_EQ(Account_Add(host.module(), acc, &accId), 0);
  return accId;
}

TEST(SippRegistrationTest, AnIntervalTooBriefIsAskedAgainWithTheMinimum) {
  auto registrar = startRegistrar("registrar_interval_too_brief.xml");
  ASSERT_TRUE(registrar);
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar.port, false);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  EXPECT_EQ(registrar.process->waitForExit(5000), 0);
  RegEvent failed;
  EXPECT_FALSE(host.events().regEvent(accId, VELTO_REG_STATE_FAILED, failed));
}

// The rewritten Contact goes out once; the next success with the same
// address changes nothing.
TEST(SippRegistrationTest, TheContactFollowsWhatTheRegistrarSaw) {
  auto registrar = startRegistrar("registrar_rewrite.xml");
  ASSERT_TRUE(registrar);
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar.port, true);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  EXPECT_EQ(registrar.process->waitForExit(5000), 0);
}

}  // namespace
}  // namespace velto_test
