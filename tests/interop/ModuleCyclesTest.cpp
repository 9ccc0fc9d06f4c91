// Initialise, add an account, register and uninitialise, many times over:
// every run leaves nothing behind (threads here; memory under the address
// sanitizer's leak check).

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "resiprocate/stack/UdpRegistrar.hxx"
#include "support/LoopbackPorts.h"
#include "support/ThreadCount.h"

namespace velto_test {
using resip::test::UdpRegistrar;
namespace {

constexpr int kCycles = 100;

void registerOnce(const UdpRegistrar& registrar) {
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  uint32_t accId = 0;
  ASSERT_EQ(host.addUdpAccount(registrar.server(), "alice", &accId), 0);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  ASSERT_EQ(host.unInitialize(), 0);
}

TEST(ModuleCyclesTest, EveryRunEndsItsThreads) {
  UdpRegistrar registrar;
  // The first run adopts this thread and starts what lives for the process.
  registerOnce(registrar);
  const int threads = test_support::threadCount();
  for (int cycle = 1; cycle < kCycles && !HasFatalFailure(); ++cycle) {
    registerOnce(registrar);
    ASSERT_EQ(test_support::threadCountSettledAt(threads), threads) << "after cycle " << cycle;
  }
}

}  // namespace
}  // namespace velto_test
