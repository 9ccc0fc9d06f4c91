// A busy-lamp field through the exported functions: a subscription to
// another account's dialog state at kamailio's presence server, the NOTIFYs
// reaching the host, and its end.

#include <string>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

using resip::test::Kamailio;

Kamailio::Options presence() {
  Kamailio::Options options;
  options.presence = true;
  return options;
}

// Searches every event logged so far, not just the newest, so a match stays true after later
// updates. The text is looked for as a plain substring of the response body.
bool hasUpdateWith(EventLog& log, uint32_t subscrId, const std::string& text) {
  for (const SubscriptionEvent& event : log.subscriptionEvents()) {
    if (event.subscrId == subscrId && event.state == VELTO_SUBSCRIPTION_UPDATED &&
        event.response.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(SubscriptionTest, DialogStateOfAnotherAccountReachesTheHost) {
  Kamailio kamailio(presence());
  ASSERT_TRUE(kamailio.ready());
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  uint32_t accId = 0;
  ASSERT_EQ(host.addUdpAccount(kamailio.hostPort(), "alice", &accId), 0);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));

  SubscrData* blf = Subscr_GetBLF();
  Subscr_SetExtension(blf, "bob");
  Subscr_SetAccountId(blf, accId);
  uint32_t subscrId = 0;
  ASSERT_EQ(Subscription_Create(host.module(), blf, &subscrId), 0);
  // Pins the number the first subscription of a fresh module gets; creating another one before it
  // would break this check.
  EXPECT_EQ(subscrId, 101u);
  ASSERT_TRUE(host.events().waitForSubscription(subscrId, VELTO_SUBSCRIPTION_CREATED));

  // bob's phone goes off hook: kamailio tells the subscriber.
  auto publisher = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/publish_dialog.xml", "u1",
      {kamailio.hostPort(), "-s", "bob", "-au", "bob", "-ap", Kamailio::password()});
  ASSERT_TRUE(publisher);
  // Exit code 0 means SIPp played its scenario through; the NOTIFY to our side may still be on its
  // way.
  EXPECT_EQ(publisher.process->waitForExit(5000), 0);
  ASSERT_TRUE(host.events().waitForSubscription(subscrId, VELTO_SUBSCRIPTION_UPDATED));
  EXPECT_TRUE(hasUpdateWith(host.events(), subscrId, "dialog-info"));
  // An update need not carry the published state yet, so the first one heard is not enough. This
  // polls up to 50 times 100 ms, about 5 s, and the check after the loop decides.
  for (int i = 0; i < 50 && !hasUpdateWith(host.events(), subscrId, "confirmed"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(hasUpdateWith(host.events(), subscrId, "confirmed"));

  ASSERT_EQ(Subscription_Destroy(host.module(), subscrId), 0);
  ASSERT_TRUE(host.events().waitForSubscription(subscrId, VELTO_SUBSCRIPTION_TERMINATED));
}

TEST(SubscriptionTest, TheSameSubscriptionTwiceIsRefused) {
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  uint32_t accId = 0;
  // Nothing is started to answer at this address: the test checks return codes only and waits for
  // no event.
  AccData* acc = accountFor("127.0.0.1:9", "alice", VELTO_TRANSPORT_UDP, 0);
  Acc_SetExpireTime(acc, 0);
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  uint32_t first = 0;
  uint32_t second = 0;
  SubscrData* blf = Subscr_GetBLF();
  Subscr_SetExtension(blf, "bob");
  Subscr_SetAccountId(blf, accId);
  ASSERT_EQ(Subscription_Create(host.module(), blf, &first), 0);
  blf = Subscr_GetBLF();
  Subscr_SetExtension(blf, "bob");
  Subscr_SetAccountId(blf, accId);
  EXPECT_EQ(Subscription_Create(host.module(), blf, &second), VELTO_ERR_SUBSCR_EXISTS);
  // The refused call still fills in the id: second was 0 and now names the existing subscription.
  EXPECT_EQ(second, first);
  // Another extension, so this one is no duplicate of bob's; it is refused because no MIME subtype
  // was set.
  SubscrData* empty = Subscr_GetDefault();
  Subscr_SetExtension(empty, "carol");
  Subscr_SetAccountId(empty, accId);
  EXPECT_EQ(Subscription_Create(host.module(), empty, &second),
            VELTO_ERR_SUBSCR_MIME_SUBTYPE_EMPTY);
  // Ending an id that was never handed out counts as success.
  EXPECT_EQ(Subscription_Destroy(host.module(), 4242), 0);
}

}  // namespace
}  // namespace velto_test
