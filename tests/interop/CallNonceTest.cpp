// The nonce of a call's digest challenge through the exported functions:
// SIPp challenges our INVITE with a fixed nonce (407), and the host reads
// that nonce back; a call never challenged has none.

#include <string>

#include <gtest/gtest.h>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

// Each test gets a fresh host and one unregistered account that calls its peer directly, so the
// nonce read back comes from the call's own challenge, not from a registration.
class CallNonceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.initResult(), 0);
    accId = addDirectAccount(host, freeUdpPort());
    ASSERT_NE(accId, 0u);
  }

  // Returns 0 when the call does not connect; the tests don't check for that, so it surfaces at
  // the first Call_GetNonce.
  uint32_t connectedCall(const std::string& uri) {
    return velto_test::connectedCall(host, accId, uri);
  }

  ModuleHost host;
  uint32_t accId = 0;
};

TEST_F(CallNonceTest, TheNonceOfTheChallengeIsReadBack) {
  auto bob = test_support::startSipp(sippScenario("call/callee_challenge.xml"), "u1");
  ASSERT_TRUE(bob);
  const uint32_t callId = connectedCall("sip:bob@127.0.0.1:" + std::to_string(bob.port));
  char nonce[8] = {};
  uint32_t length = sizeof nonce;
  ASSERT_EQ(Call_GetNonce(host.module(), callId, nonce, &length), 0);
  EXPECT_EQ(length, 14u);
  // length went in as the capacity, 8, and came back as the nonce's full 14 characters. All 8
  // bytes hold text with no terminator, so the string is bounded by sizeof nonce; using length
  // would read past the array.
  EXPECT_EQ(std::string(nonce, sizeof nonce), "4711c0ff");
  char whole[32] = {};
  // Reset because the previous call left 14 here, not the buffer's capacity.
  length = sizeof whole;
  ASSERT_EQ(Call_GetNonce(host.module(), callId, whole, &length), 0);
  EXPECT_EQ(std::string(whole, length), "4711c0ffee0042");

  ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  EXPECT_EQ(bob.process->waitForExit(kPeerWaitMs), 0);
  length = sizeof whole;
  // An unknown call id also sets length to 0, overwriting the 32 passed in.
  EXPECT_EQ(Call_GetNonce(host.module(), 4242, whole, &length), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(length, 0u);
}

TEST_F(CallNonceTest, ACallNeverChallengedHasNoNonce) {
  test_support::BaresipPeer bob(test_support::BaresipPeer::Options("bob"));
  ASSERT_TRUE(bob.ready());
  const uint32_t callId = connectedCall(bob.uri());
  // The marker shows that an empty nonce leaves the buffer untouched, without even a terminator
  // written.
  char nonce[8] = {'x'};
  uint32_t length = sizeof nonce;
  ASSERT_EQ(Call_GetNonce(host.module(), callId, nonce, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(nonce[0], 'x');
}

}  // namespace
}  // namespace velto_test
