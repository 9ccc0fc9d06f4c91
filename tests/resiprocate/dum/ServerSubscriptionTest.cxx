/*
 * Plays a REFER from a SIPp scenario against a server subscription, from acceptance to its end.
 * ReferHandler accepts and sends the first progress report from within its callback, and keeps the
 * handle so that the test can end the subscription later with the final result. The events it logs
 * tell the test when to take the next step.
 */
#include "dum/ServerSubscription.hxx"

#include <gtest/gtest.h>

#include <string>

#include "dum/ServerSubscriptionHandler.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/GenericContents.hxx"
#include "stack/SipMessage.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::DumHarness;

GenericContents sipfrag(const char* statusLine) {
  return GenericContents(Data(statusLine) + "\r\n", Mime("message", "sipfrag"));
}

// Accepts REFERs and reports progress: 100 Trying at once, 200 OK when told.
class ReferHandler : public ServerSubscriptionHandler, public test::EventLog {
 public:
  void onNewSubscription(ServerSubscriptionHandle h, const SipMessage& sub) override {
    add(test::eventOf("new", &sub));
    // Only subscriptions that come from a REFER are wanted here, so a plain one is turned down.
    h->send(h->reject(403));
  }
  void onNewSubscriptionFromRefer(ServerSubscriptionHandle h, const SipMessage& refer) override {
    add(test::eventOf("refer", &refer));
    handle = h;
    // The order matters: the REFER is answered first, and the state is set to Active before
    // update() builds the NOTIFY that reports it.
    h->send(h->accept(202));
    h->setSubscriptionState(Active);
    const GenericContents trying = sipfrag("SIP/2.0 100 Trying");
    h->send(h->update(&trying));
  }
  void onTerminated(ServerSubscriptionHandle /*h*/) override {
    add(test::eventOf("terminated", nullptr));
  }
  bool hasDefaultExpires() const override { return true; }
  uint32_t getDefaultExpires() const override { return 60; }

  ServerSubscriptionHandle handle;
};

TEST(ServerSubscriptionTest, AReferOutsideADialogIsAcceptedAndNotifiedToTheEnd) {
  DumHarness harness;
  const int port = harness.addTransport(UDP);
  ReferHandler refers;
  harness.dum().addServerSubscriptionHandler("refer", &refers);
  auto referrer = test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/sipp/referrer.xml",
                                          "u1", {"-s", "dum", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(referrer);
  ASSERT_TRUE(harness.runUntil([&] { return refers.count("refer") == 1; })) << refers.names();
  EXPECT_EQ(refers.handle->getEventType(), "refer");
  // The "refer" event is logged before the handler has sent anything. Running on for a moment
  // gives the 202 and the first NOTIFY time to be exchanged before the subscription is ended.
  harness.runFor(100);

  const GenericContents done = sipfrag("SIP/2.0 200 OK");
  refers.handle->end(NoResource, &done);
  ASSERT_TRUE(harness.runUntil([&] { return refers.count("terminated") == 1; })) << refers.names();
  // SIPp exits with 0 only when its whole scenario went through, so this checks the referrer's
  // side of the exchange.
  EXPECT_EQ(referrer.process->waitForExit(15000), 0);
  // The stored handle outlives the subscription and has to notice that it is gone.
  EXPECT_FALSE(refers.handle.isValid());
}

}  // namespace
}  // namespace resip
