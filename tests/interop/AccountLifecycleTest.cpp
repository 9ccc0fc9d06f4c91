// What an account sends over its life, seen by a registrar the test steers:
// updates, removal before the first answer, failures, and the un-REGISTERs
// of uninitialise.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "resiprocate/stack/UdpRegistrar.hxx"
#include "support/LoopbackPorts.h"

namespace velto_test {
using resip::test::UdpRegistrar;
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Registers alice over UDP from a free local port and returns the new account's id. The check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; if
// the add fails, the test goes on and its next wait shows it.
uint32_t addAccount(ModuleHost& host, const UdpRegistrar& registrar) {
  uint32_t accId = 0;
  EXPECT_EQ(Account_Add(host.module(),
                        accountFor(registrar.server(), "alice", VELTO_TRANSPORT_UDP, freeUdpPort()),
                        &accId),
            0);
  return accId;
}

// The registrar's request count tells the two updates apart: it stays at 1 after the STUN and ICE
// change and reaches 2 after the new display name.
TEST(AccountLifecycleTest, OnlyAChangeTheRegistrarSeesSendsARegister) {
  UdpRegistrar registrar;
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));

  AccData* media = Acc_GetDefault();
  Acc_SetStunServer(media, "stun.example.com");
  Acc_SetIceEnabled(media, 1);
  ASSERT_EQ(Account_Update(host.module(), media, accId), 0);
  // A REGISTER that must not come can only be shown by waiting, so a stray one gets 300 ms to
  // arrive before the count.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(registrar.requests().size(), 1u);

  AccData* name = Acc_GetDefault();
  Acc_SetDisplayName(name, "Alice Smith");
  ASSERT_EQ(Account_Update(host.module(), name, accId), 0);
  ASSERT_TRUE(registrar.waitForRequests(2));
  // The second request is already in; this pause would let a surplus third one show.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(registrar.requests().size(), 2u);
}

// Nothing goes out at the removal; the first answer's binding is removed at
// once, and the host hears of the removal only.
TEST(AccountLifecycleTest, RemovalBeforeTheFirstAnswerUnregistersWhenItComes) {
  UdpRegistrar registrar([](const resip::SipMessage&, size_t index) {
    // Only the first request (index 0) is held back, which leaves 300 ms for the delete to
    // overtake its answer.
    if (index == 0) {
      std::this_thread::sleep_for(milliseconds(300));
    }
    return 200;
  });
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar);
  // The REGISTER must have reached the registrar before the delete, or there would be no pending
  // answer to test.
  ASSERT_TRUE(registrar.waitForRequests(1));
  ASSERT_EQ(Account_Delete(host.module(), accId), 0);
  ASSERT_TRUE(registrar.waitForRequests(2));
  // An expiry of 0 is how SIP removes a binding.
  EXPECT_EQ(UdpRegistrar::expiresOf(*registrar.requests()[1]), 0u);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REMOVED));
  RegEvent registered;
  EXPECT_FALSE(host.events().regEvent(accId, VELTO_REG_STATE_REGISTERED, registered));
}

TEST(AccountLifecycleTest, ARefusedRegisterIsReportedAsFailed) {
  UdpRegistrar registrar([](const resip::SipMessage&, size_t) { return 403; });
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_FAILED));
  RegEvent failed;
  ASSERT_TRUE(host.events().regEvent(accId, VELTO_REG_STATE_FAILED, failed));
  EXPECT_EQ(failed.response, "403 Forbidden");
  // Starts as NONE, so the check below passes only if the call really fills in the failed state.
  VeltoRegState state = VELTO_REG_STATE_NONE;
  EXPECT_EQ(Account_GetRegState(host.module(), accId, &state), 0);
  EXPECT_EQ(state, VELTO_REG_STATE_FAILED);
}

// The forced shutdown bounds the wait for a registrar that never answers
// the un-REGISTER.
TEST(AccountLifecycleTest, UninitialiseDoesNotWaitLongForASilentRegistrar) {
  // The first REGISTER gets 200; from index 1 on, status 0 stands for no answer.
  UdpRegistrar registrar(
      [](const resip::SipMessage&, size_t index) { return index == 0 ? 200 : 0; });
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  const auto start = steady_clock::now();
  EXPECT_EQ(host.unInitialize(), 0);
  const auto took = steady_clock::now() - start;
  // The lower bound proves that the shutdown did wait for an answer, the upper one that it gave
  // up.
  EXPECT_GE(took, milliseconds(1400));
  EXPECT_LT(took, milliseconds(1700));
  // At least two, not exactly two: SIP over UDP repeats a request that gets no answer.
  ASSERT_GE(registrar.requests().size(), 2u);
  EXPECT_EQ(UdpRegistrar::expiresOf(*registrar.requests()[1]), 0u);
}

TEST(AccountLifecycleTest, WithoutUnregisterOnDestroyTheBindingIsLeftToExpire) {
  UdpRegistrar registrar;
  ModuleHost host([](IniData* ini) { Ini_SetUnregOnDestroy(ini, 0); });
  ASSERT_EQ(host.initResult(), 0);
  const uint32_t accId = addAccount(host, registrar);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  const auto start = steady_clock::now();
  EXPECT_EQ(host.unInitialize(), 0);
  EXPECT_LT(steady_clock::now() - start, milliseconds(500));
  // An un-REGISTER sent late in the shutdown would arrive in this pause and raise the count to 2.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(registrar.requests().size(), 1u);
}

}  // namespace
}  // namespace velto_test
