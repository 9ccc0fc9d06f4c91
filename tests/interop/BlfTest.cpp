// A busy-lamp field as a host has one: the host subscribes to bob's dialog
// state at kamailio, which publishes the state of the calls it proxies
// (RFC 4235); carol calls bob, bob answers, carol hangs up, and the host
// hears the call early, confirmed and terminated.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/BaresipPeer.h"

namespace velto_test {
namespace {

using resip::test::Kamailio;
using test_support::BaresipPeer;

Kamailio::Options publishingDialogs() {
  Kamailio::Options options;
  options.presence = true;
  options.publishDialogs = true;
  return options;
}

BaresipPeer::Options registeredAt(const Kamailio& kamailio, const std::string& user) {
  BaresipPeer::Options options(user);
  options.registrar = kamailio.hostPort();
  options.password = Kamailio::password();
  options.autoAnswer = false;
  return options;
}

// Waits until a NOTIFY of the subscription carried a dialog in that state.
bool waitForDialogState(EventLog& log, uint32_t subscrId, const std::string& state) {
  const std::string element = "<state>" + state + "</state>";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const SubscriptionEvent& event : log.subscriptionEvents()) {
      if (event.subscrId == subscrId && event.state == VELTO_SUBSCRIPTION_UPDATED &&
          event.response.find(element) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(BlfTest, TheHostSeesACallOfAnotherPhoneRingAnswerAndEnd) {
  Kamailio kamailio(publishingDialogs());
  ASSERT_TRUE(kamailio.ready());
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  uint32_t accId = 0;
  ASSERT_EQ(host.addUdpAccount(kamailio.hostPort(), "alice", &accId), 0);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED, kPeerWaitMs));
  BaresipPeer bob(registeredAt(kamailio, "bob"));
  BaresipPeer carol(registeredAt(kamailio, "carol"));
  ASSERT_TRUE(bob.ready());
  ASSERT_TRUE(carol.ready());
  ASSERT_TRUE(bob.waitUntilRegistered());
  ASSERT_TRUE(carol.waitUntilRegistered());

  SubscrData* blf = Subscr_GetBLF();
  Subscr_SetExtension(blf, "bob");
  Subscr_SetAccountId(blf, accId);
  uint32_t subscrId = 0;
  ASSERT_EQ(Subscription_Create(host.module(), blf, &subscrId), 0);
  ASSERT_TRUE(host.events().waitForSubscription(subscrId, VELTO_SUBSCRIPTION_CREATED, kPeerWaitMs));

  ASSERT_TRUE(carol.dial("sip:bob@" + kamailio.hostPort()));
  EXPECT_TRUE(waitForDialogState(host.events(), subscrId, "early"));
  ASSERT_TRUE(bob.waitForEvent("CALL_INCOMING"));
  ASSERT_TRUE(bob.answer());
  EXPECT_TRUE(waitForDialogState(host.events(), subscrId, "confirmed"));
  ASSERT_TRUE(carol.hangup());
  EXPECT_TRUE(waitForDialogState(host.events(), subscrId, "terminated"));
}

}  // namespace
}  // namespace velto_test
