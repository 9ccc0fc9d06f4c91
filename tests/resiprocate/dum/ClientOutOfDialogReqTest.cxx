/*
 * Sends an OPTIONS request from alice to bob through kamailio and checks the capabilities in bob's
 * answer. Both sides have their OPTIONS handler in place before they register, and bob must be
 * registered before the proxy can find him. The answer reaches alice's recorder as text and is
 * parsed again to look at its headers.
 */
#include "dum/ClientOutOfDialogReq.hxx"

#include <gtest/gtest.h>

#include "resiprocate/dum/TwoAccounts.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

TEST(KamailioOptionsTest, OptionsIsAnsweredWithTheOtherSidesCapabilities) {
  test::TwoAccounts accounts;
  ASSERT_TRUE(accounts.kamailio.ready());
  test::OutOfDialogRecorder aliceRequests;
  test::OutOfDialogRecorder bobRequests;
  accounts.alice.harness.dum().addOutOfDialogHandler(OPTIONS, &aliceRequests);
  accounts.bob.harness.dum().addOutOfDialogHandler(OPTIONS, &bobRequests);
  // Added to bob alone, so finding the tag in the answer shows that bob's side wrote it and not
  // the proxy.
  accounts.bob.harness.master()->addSupportedOptionTag("replaces");
  ASSERT_TRUE(accounts.registerBoth());

  accounts.alice.harness.dum().send(accounts.alice.harness.dum().makeOutOfDialogRequest(
      NameAddr("<sip:bob@127.0.0.1>"), accounts.alice.profile, OPTIONS));
  ASSERT_TRUE(accounts.runBoth([&] { return aliceRequests.count("success") == 1; }))
      << aliceRequests.names();
  // Bob's handler saw the request once, so the 200 did not come from kamailio itself.
  EXPECT_EQ(bobRequests.count("request"), 1u);
  auto answer = SipMessage::make(Data(aliceRequests.lastResponse), true);
  ASSERT_NE(answer, nullptr);
  ASSERT_TRUE(answer->exists(h_Allows));
  ASSERT_TRUE(answer->exists(h_Accepts));
  EXPECT_EQ(answer->header(h_Accepts).front(), Mime("application", "sdp"));
  ASSERT_TRUE(answer->exists(h_Supporteds));
  EXPECT_EQ(answer->header(h_Supporteds).front().value(), "replaces");
}

}  // namespace
}  // namespace resip
