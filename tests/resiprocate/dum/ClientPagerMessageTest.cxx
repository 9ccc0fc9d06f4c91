/*
 * Sends MESSAGE requests between two accounts registered at one kamailio and checks order, bodies
 * and status codes. A pager keeps a queue: page() adds to it, and the next message leaves after
 * the one in flight is answered. The handlers are set before registration, and runBoth() drives
 * both dialog layers, since neither side moves on by itself.
 */
#include "dum/ClientPagerMessage.hxx"

#include <gtest/gtest.h>

#include "resiprocate/dum/TwoAccounts.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

TEST(KamailioPagerTest, PagesGoBetweenTwoDialogLayersInOrder) {
  test::TwoAccounts accounts;
  ASSERT_TRUE(accounts.kamailio.ready());
  test::PagerRecorder alicePages;
  test::PagerRecorder bobPages;
  accounts.alice.harness.dum().setClientPagerMessageHandler(&alicePages);
  accounts.bob.harness.dum().setServerPagerMessageHandler(&bobPages);
  ASSERT_TRUE(accounts.registerBoth());

  ClientPagerMessageHandle pager = accounts.alice.harness.dum().makePagerMessage(
      NameAddr("<sip:bob@127.0.0.1>"), accounts.alice.profile);
  // Set on the pager's request before the first page() sends it.
  pager->getMessageRequest().addHeaderByName("X-Chat", "1");
  pager->page(std::make_unique<PlainContents>("first"));
  // Waits while the first is in flight.
  pager->page(std::make_unique<PlainContents>("second"));
  // The message in flight still counts, so two pages without an answer give 2 and not 1.
  EXPECT_EQ(pager->msgQueued(), 2u);
  ASSERT_TRUE(accounts.runBoth([&] { return alicePages.count("sent") == 2; }))
      << alicePages.names() << " / " << bobPages.names();
  ASSERT_EQ(bobPages.count("arrived"), 2u);
  EXPECT_EQ(bobPages.all()[0].body, "first");
  EXPECT_EQ(bobPages.all()[1].body, "second");
  // The code recorded with "sent" is the final response to that page.
  EXPECT_EQ(alicePages.all()[0].code, 200);
  pager->end();
}

TEST(KamailioPagerTest, APageToNobodyFails) {
  test::TwoAccounts accounts;
  ASSERT_TRUE(accounts.kamailio.ready());
  test::PagerRecorder alicePages;
  accounts.alice.harness.dum().setClientPagerMessageHandler(&alicePages);
  ASSERT_TRUE(accounts.registerBoth());
  ClientPagerMessageHandle pager = accounts.alice.harness.dum().makePagerMessage(
      NameAddr("<sip:nobody@127.0.0.1>"), accounts.alice.profile);
  pager->page(std::make_unique<PlainContents>("hello?"));
  ASSERT_TRUE(accounts.runBoth([&] { return alicePages.count("failed") == 1; }))
      << alicePages.names();
  // Nobody registered this user, so the proxy finds no binding and answers 404 itself.
  EXPECT_EQ(alicePages.last().code, 404);
}

}  // namespace
}  // namespace resip
