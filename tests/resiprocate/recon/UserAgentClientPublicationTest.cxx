// A presence publication of the user agent at kamailio's presence server:
// the initial PUBLISH, its refresh by entity tag and its removal, each seen
// by a subscriber to the same presentity through the NOTIFYs it gets.

#include "recon/UserAgentClientPublication.hxx"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/recon/UserAgentHarness.hxx"
#include "resiprocate/rutil/LogCapture.hxx"

namespace recon {
namespace {

using resip::test::Kamailio;
using test::RecordingUserAgent;
using test::UserAgentHarness;

const resip::Mime kPidf("application", "pidf+xml");

Kamailio::Options presenceServer() {
  Kamailio::Options options;
  options.presence = true;
  return options;
}

size_t notifiesWith(RecordingUserAgent& ua, uint32_t subscription, const std::string& text) {
  size_t count = 0;
  for (const RecordingUserAgent::Event& event : ua.events()) {
    count += event.kind == "notify" && event.handle == subscription &&
                     event.text.find(text) != std::string::npos
                 ? 1
                 : 0;
  }
  return count;
}

// The last NOTIFY body of the subscription.
std::string lastNotify(RecordingUserAgent& ua, uint32_t subscription) {
  std::string body;
  for (const RecordingUserAgent::Event& event : ua.events()) {
    if (event.kind == "notify" && event.handle == subscription) {
      body = event.text;
    }
  }
  return body;
}

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(UserAgentClientPublicationTest, PublishesRefreshesByEntityTagAndRemovesAtKamailio) {
  Kamailio kamailio(presenceServer());
  ASSERT_TRUE(kamailio.ready());
  // The outcomes of a publication are only logged.
  resip::test::LogCapture log(resip::Log::Info);
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  resip::TransportKey transport = 0;
  ASSERT_GT(harness.addTransport(resip::UDP, transport), 0);
  auto profile = harness.account("alice", kamailio.hostPort(), transport);
  profile->setDigestCredential("127.0.0.1", "alice", Kamailio::password());
  const uint32_t account = ua.addConversationProfile(profile, true);
  RecordingUserAgent::Event registered;
  ASSERT_TRUE(ua.waitFor("registered", account, registered));

  const resip::NameAddr alice(resip::Data("<sip:alice@" + kamailio.hostPort() + ">"));
  const uint32_t watcher = ua.createSubscription(alice, account, "presence", kPidf, 60, "");
  RecordingUserAgent::Event created;
  ASSERT_TRUE(ua.waitFor("subscription-created", watcher, created));

  // 2 s: refreshed at 90 %, before the presence server lets it expire.
  const uint32_t publication = ua.createPublication("presence", alice, "away", 2, kPidf);
  ASSERT_TRUE(waitUntil([&] { return notifiesWith(ua, watcher, "<rpid:away") > 0; }))
      << lastNotify(ua, watcher);
  EXPECT_NE(lastNotify(ua, watcher).find("<note>Away</note>"), std::string::npos);

  // Two refreshes by entity tag, each accepted: a tag the server did not
  // know would have been answered 412, a stale update.
  ASSERT_TRUE(waitUntil([&] { return log.count("UserAgentClientPublication::onSuccess") >= 3; }));
  EXPECT_EQ(log.count("UserAgentClientPublication::onFailure"), 0u);
  EXPECT_EQ(log.count("UserAgentClientPublication::onStaleUpdate"), 0u);
  EXPECT_NE(lastNotify(ua, watcher).find("<rpid:away"), std::string::npos);

  ua.destroyPublication(publication);
  ASSERT_TRUE(waitUntil([&] {
    return lastNotify(ua, watcher).find("<rpid:away") == std::string::npos;
  })) << lastNotify(ua, watcher);
  EXPECT_TRUE(waitUntil([&] { return log.count("UserAgentClientPublication::onRemove") == 1; }));
}

}  // namespace
}  // namespace recon
