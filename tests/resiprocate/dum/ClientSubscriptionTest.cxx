/*
 * Tests client subscriptions and publications against two live peers, a scripted SIPp notifier and
 * a Kamailio presence server. A test sends a request through the harness's manager, then calls
 * runUntil until a recorder holds the expected event, and only then takes the next step. The
 * recorders are the shared state: the manager reports to them as handlers, and the tests read
 * their event lists, counts and handles. A wait that fails prints the names recorded so far.
 */
#include "dum/ClientSubscription.hxx"

#include <gtest/gtest.h>

#include <string>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientPublication.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/GenericContents.hxx"
#include "stack/SipMessage.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::DumHarness;
using test::Kamailio;
using test::PublicationRecorder;
using test::SubscriptionRecorder;

// The events must come as new, early, third, second, with the terminated one making five. The
// overtaken "second" is still delivered to the handler, and outOfOrder counts it once.
TEST(SippNotifierTest, ANotifyBeforeTheAnswerMakesTheDialogAndLateOnesAreFlagged) {
  DumHarness harness;
  harness.addTransport(UDP);
  SubscriptionRecorder recorder;
  harness.dum().addClientSubscriptionHandler("presence", &recorder);
  // Same type as the one makeSubscription is given below, so what is asked for is also what a
  // NOTIFY may carry.
  harness.master()->addSupportedMimeType(NOTIFY, Mime("text", "plain"));
  auto notifier = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/notifier_early_and_late.xml", "u1");
  ASSERT_TRUE(notifier);

  auto profile = harness.makeProfile("<sip:alice@127.0.0.1>");
  const NameAddr target(Data("<sip:watched@127.0.0.1:" + std::to_string(notifier.port) + ">"));
  harness.dum().send(
      harness.dum().makeSubscription(target, profile, "presence", 60, Mime("text", "plain")));
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("terminated") == 1; }))
      << recorder.names();
  const std::vector<test::Event>& events = recorder.all();
  // Stops the test on a wrong count, so the indexing below stays in range.
  ASSERT_EQ(events.size(), 5u) << recorder.names();
  EXPECT_EQ(events[0].name, "new");
  // A position of 0 means the body starts with the word; text may follow it.
  EXPECT_EQ(events[1].body.find("early"), 0u);
  EXPECT_EQ(events[2].body.find("third"), 0u);
  EXPECT_EQ(events[3].body.find("second"), 0u);
  EXPECT_EQ(recorder.outOfOrder, 1u);
  // SIPp exits with 0 when its calls succeeded, so this checks the exchange from the notifier's
  // side too.
  EXPECT_EQ(notifier.process->waitForExit(15000), 0);
}

// The dialog state of bob, published to kamailio's presence server, reaches
// alice, who watches bob's dialogs there.
class KamailioPresenceTest : public ::testing::Test {
 protected:
  KamailioPresenceTest() : mKamailio(options()) {
    mHarness.addTransport(UDP);
    // Answers digest challenges with the credential that account() puts in the profile.
    mHarness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
    mHarness.dum().addClientSubscriptionHandler("dialog", &mWatcher);
    mHarness.dum().addClientPublicationHandler("dialog", &mPublisher);
    mHarness.master()->addSupportedMimeType(NOTIFY, Mime("application", "dialog-info+xml"));
  }

  static Kamailio::Options options() {
    Kamailio::Options options;
    options.presence = true;
    return options;
  }

  // The credential is filed under host:port as its realm, so a challenge has to name that realm to
  // match. The address of record has no port; the outbound proxy is what leads requests to
  // Kamailio's own port.
  std::shared_ptr<UserProfile> account(const std::string& user) {
    auto profile = mHarness.makeProfile("<sip:" + user + "@127.0.0.1>");
    profile->setDigestCredential(Data(mKamailio.hostPort()), Data(user), Kamailio::password());
    profile->setOutboundProxy(Uri(Data("sip:" + mKamailio.hostPort())));
    return profile;
  }

  // The version has to grow with each new document, as in 1 for "early" and 2 for "confirmed". The
  // state goes into the XML unescaped, so pass a plain word.
  static GenericContents dialogInfo(int version, const char* state) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" +
        std::to_string(version) +
        "\" state=\"full\" entity=\"sip:bob@127.0.0.1\">\n"
        "<dialog id=\"call1\" direction=\"recipient\"><state>" +
        state + "</state></dialog>\n</dialog-info>\n";
    return GenericContents(Data(xml), Mime("application", "dialog-info+xml"));
  }

  // Looks through all events so far, so once true it stays true. The "<state>" tag in the search
  // text keeps the state="full" attribute from matching.
  bool notified(const char* state) const {
    for (const test::Event& event : mWatcher.all()) {
      if (event.body.find(std::string("<state>") + state) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Declared first, so the server is up before the harness exists and is destroyed after it.
  Kamailio mKamailio;
  DumHarness mHarness;
  SubscriptionRecorder mWatcher;
  PublicationRecorder mPublisher;
};

TEST_F(KamailioPresenceTest, PublishedDialogStatesReachTheWatcher) {
  ASSERT_TRUE(mKamailio.ready());
  auto alice = account("alice");
  auto bob = account("bob");
  const NameAddr bobAor(Data("<sip:bob@127.0.0.1>"));

  mHarness.dum().send(mHarness.dum().makeSubscription(bobAor, alice, "dialog", 60,
                                                      Mime("application", "dialog-info+xml")));
  // The subscription must stand before bob publishes, so that the states arrive as changes to a
  // running watch.
  ASSERT_TRUE(mHarness.runUntil([&] { return mWatcher.count("new") == 1; })) << mWatcher.names();

  // A short publication: its refresh goes out by entity tag before expiry.
  mHarness.dum().send(
      mHarness.dum().makePublication(bobAor, bob, dialogInfo(1, "early"), "dialog", 2));
  ASSERT_TRUE(mHarness.runUntil([&] { return notified("early"); })) << mWatcher.names();
  // The first success is the initial PUBLISH, the second its refresh within the 2 second lifetime.
  ASSERT_TRUE(mHarness.runUntil([&] { return mPublisher.count("success") == 2; }))
      << mPublisher.names();
  ClientPublicationHandle publication = mPublisher.handle;
  EXPECT_FALSE(publication->getEtag().empty());

  const GenericContents confirmed = dialogInfo(2, "confirmed");
  publication->update(&confirmed);
  // Waits for the watcher before ending the publication, or the removal could replace the state
  // before it is seen.
  ASSERT_TRUE(mHarness.runUntil([&] { return notified("confirmed"); })) << mWatcher.names();

  publication->end();
  ASSERT_TRUE(mHarness.runUntil([&] { return mPublisher.count("removed") == 1; }))
      << mPublisher.names();

  mWatcher.handle->end();
  ASSERT_TRUE(mHarness.runUntil([&] { return mWatcher.count("terminated") == 1; }))
      << mWatcher.names();
  EXPECT_EQ(mPublisher.count("failure"), 0u);
}

}  // namespace
}  // namespace resip
