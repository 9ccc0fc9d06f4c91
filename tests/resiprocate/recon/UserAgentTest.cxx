#include "recon/UserAgent.hxx"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recon/UserAgentAccounts.hxx"
#include "recon/UserAgentClientPublication.hxx"
#include "recon/UserAgentClientSubscription.hxx"
#include "recon/UserAgentCmds.hxx"
#include "recon/UserAgentNetworkSwitch.hxx"
#include "recon/UserAgentSubscriptions.hxx"
#include "resiprocate/recon/UserAgentHarness.hxx"
#include "resiprocate/rutil/LogCapture.hxx"
#include "stack/Uri.hxx"
#include "support/LoopbackPorts.h"

namespace recon {
namespace {

using test::RecordingUserAgent;
using test::UserAgentHarness;

TEST(UserAgentTest, EveryIdFamilyStartsAtItsFirstValueAndCountsOnItsOwn) {
  UserAgentHarness harness;
  UserAgent& ua = harness.userAgent();
  EXPECT_EQ(ua.getNewConversationProfileHandle(), 1u);
  EXPECT_EQ(ua.getNewTransportId(), 51u);
  EXPECT_EQ(ua.getNewSubscriptionHandle(), 101u);
  EXPECT_EQ(ua.getNewParticipantHandle(), 201u);
  EXPECT_EQ(ua.getNewPublicationHandle(), 301u);
  EXPECT_EQ(ua.getNewMessageId(), 701u);
  EXPECT_EQ(ua.getNewConversationProfileHandle(), 2u);
  EXPECT_EQ(ua.getNewTransportId(), 52u);
}

TEST(UserAgentTest, HandlesDrawnFromManyThreadsAreDistinctAndConsecutive) {
  UserAgentHarness harness;
  std::vector<uint32_t> drawn(10);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < drawn.size(); ++i) {
    threads.emplace_back([&, i] { drawn[i] = harness.userAgent().getNewParticipantHandle(); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::sort(drawn.begin(), drawn.end());
  for (size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i], 201 + i);
  }
}

TEST(UserAgentTest, DnsServerTextsGiveTheirAddresses) {
  const struct {
    const char* text;
    std::vector<std::string> servers;
  } cases[] = {
      {"/8.8.8.8, /1.1.1.1", {"8.8.8.8", "1.1.1.1"}},
      {"[/8.8.8.8]", {"8.8.8.8"}},
      {"/2001:db8::53", {"2001:db8::53"}},
      {"8.8.8.8", {}},
      {"/", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<resip::GenericIPAddress> servers = UserAgent::parseDnsServers(c.text);
    std::vector<std::string> texts;
    for (const resip::GenericIPAddress& server : servers) {
      texts.push_back(resip::Tuple(server).presentationFormat().toString());
    }
    EXPECT_EQ(texts, c.servers) << c.text;
  }
}

std::string printed(const resip::Message& message) {
  std::ostringstream text;
  message.encode(text);
  return text.str();
}

TEST(UserAgentTest, CommandsPrintTheirNamesAndOnlyDelayedOnesCopy) {
  UserAgentHarness harness;
  UserAgent& ua = harness.userAgent();
  const UserAgentTimeout timeout(ua, 7, 250, 3);
  EXPECT_EQ(printed(timeout), "UserAgentTimeout: id=7, duration=250ms, seq=3");
  EXPECT_EQ(printed(AddTransportCmd(ua, 51, TransportInfo())), " AddTransportCmd: ");
  EXPECT_EQ(printed(ReloadDnsAsyncHandlerCmd(ua)), " UserAgentReloadDnsAsyncHandlerCmd: ");
  const AddConversationProfileCmd add(ua, 1, nullptr, true);
  EXPECT_EQ(std::unique_ptr<resip::Message>(add.clone()), nullptr);
  const RetryDetermineSrcInterfaceCmd retry(ua);
  const std::unique_ptr<resip::Message> copy(retry.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), &retry);
  EXPECT_EQ(printed(*copy), " RetryDetermineSrcInterfaceCmd: ");
}

TEST(UserAgentTest, AnApplicationTimerOfZeroFiresOnTheNextPass) {
  UserAgentHarness harness;
  harness.start();
  harness.userAgent().startApplicationTimer(7, 0, 3);
  RecordingUserAgent::Event fired;
  ASSERT_TRUE(harness.userAgent().waitFor("timeout", 3, fired));
  EXPECT_EQ(fired.number, 7);
  EXPECT_EQ(fired.text, "0");
}

TEST(UserAgentTest, ShutdownEndsTheProcessingPromptlyAndASecondDoesNothing) {
  UserAgentHarness harness;
  harness.start();
  const auto start = std::chrono::steady_clock::now();
  harness.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(harness.userAgent().isDumDeletable());
  harness.userAgent().shutdown();
  // Nothing more is posted: a command after the shutdown is dropped.
  harness.userAgent().startApplicationTimer(1, 0, 1);
  EXPECT_TRUE(harness.userAgent().events().empty());
}

// Commands that come while the dialog layer shuts down never reach it: they
// are dropped, each with a log line.
TEST(UserAgentTest, CommandsAfterTheShutdownBeganAreDroppedWithALogLine) {
  resip::test::LogCapture log(resip::Log::Info);
  UserAgentHarness harness;
  harness.start();
  UserAgent& ua = harness.userAgent();
  ua.shutdown();
  ua.startApplicationTimer(1, 0, 1);
  ua.startApplicationTimer(2, 50, 2);
  ua.addConversationProfile(harness.account("alice", "127.0.0.1:9", 0), true);
  ua.createSubscription(resip::NameAddr(resip::Data("<sip:bob@127.0.0.1:9>")), 1, "dialog",
                        resip::Mime("application", "dialog-info+xml"), 60, resip::Data::Empty);
  harness.stop();
  EXPECT_EQ(log.count("Shutting down, command dropped:"), 4u);
  EXPECT_TRUE(harness.userAgent().events().empty());
}

// An account that is not there (any more) leaves nothing to subscribe or
// publish with: the subscription ends before it starts, the publication is
// not made, and the user agent carries on.
TEST(UserAgentTest, SubscriptionAndPublicationWithoutAnAccountGoNowhere) {
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  const resip::NameAddr bob(resip::Data("<sip:bob@127.0.0.1:9>"));
  const uint32_t subscription = ua.createSubscription(
      bob, 7, "dialog", resip::Mime("application", "dialog-info+xml"), 60, resip::Data::Empty);
  ua.createPublication("presence", bob, "available", 60, resip::Mime("application", "pidf+xml"));
  RecordingUserAgent::Event ended;
  ASSERT_TRUE(ua.waitFor("subscription-ended", subscription, ended));
  EXPECT_EQ(ended.text, "Terminated");
  ua.startApplicationTimer(3, 0, 9);
  RecordingUserAgent::Event fired;
  EXPECT_TRUE(ua.waitFor("timeout", 9, fired));
}

TEST(UserAgentTest, TransportIdsAreTheStackKeysAndThePortsTheBoundOnes) {
  UserAgentHarness harness;
  harness.start();
  resip::TransportKey first = 0;
  resip::TransportKey second = 0;
  EXPECT_GT(harness.addTransport(resip::UDP, first), 0);
  EXPECT_GT(harness.addTransport(resip::TCP, second), 0);
  EXPECT_EQ(first, 51u);
  EXPECT_EQ(second, 52u);
}

// The master profile's transports are made once the SIP processing thread
// runs, and reported like any other (the constructor could not tell the
// subclass, which does not exist yet while it runs).
TEST(UserAgentTest, TheMasterProfilesTransportsAreMadeAndReported) {
  UserAgentHarness harness([](UserAgentMasterProfile& master) {
    master.addTransport(resip::UDP, 0, resip::V4, "127.0.0.1", "", "", 0, 0, "", "", 0, false, 0);
  });
  harness.start();
  RecordingUserAgent::Event created;
  ASSERT_TRUE(harness.userAgent().waitFor("transport", 51, created));
  EXPECT_GT(created.number, 0);
  resip::TransportKey next = 0;
  EXPECT_GT(harness.addTransport(resip::UDP, next), 0);
  EXPECT_EQ(next, 52u);
}

// The stack's answer about an account's source address may come after the
// account was removed: it then ends the stage of the switch and nothing
// else. (The harness does not run: the test's thread is the SIP processing
// thread.)
TEST(UserAgentTest, ASourceAddressForARemovedAccountIsIgnored) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "present");
    UserAgentHarness harness;
    UserAgent& ua = harness.userAgent();
    auto profile = harness.account("alice", "127.0.0.1:9", 0);
    profile->setDefaultRegistrationTime(0);
    ua.accounts().addConversationProfileImpl(1, profile, true);
    if (removed) {
      ua.accounts().destroyConversationProfileImpl(1, false);
    }
    ua.networkSwitch().setNetworkLostFlagImpl();
    UserAgentDetermineSrcInterfaceCmd answer(ua, profile, true);
    answer.setSource("10.0.0.9");
    answer.executeCommand();
    EXPECT_EQ(profile->preferredLocalIp, removed ? "" : "10.0.0.9");
    EXPECT_EQ(ua.networkSwitchStage(), Done);
  }
}

// The user agent's state belongs to the SIP processing thread: its queries,
// its ...Impl operations, each component's operations and call control's called
// from another thread abort in debug builds.
TEST(UserAgentDeathTest, SipThreadOperationsOffThatThreadAbort) {
#ifdef NDEBUG
  GTEST_SKIP() << "the run-on checks are compiled out with NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  // Once a command ran, the SIP processing thread owns the state.
  ua.startApplicationTimer(1, 0, 1);
  RecordingUserAgent::Event fired;
  ASSERT_TRUE(ua.waitFor("timeout", 1, fired));
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"an Impl operation", [&] { ua.updateRegistrationImpl(1, 60); }},
      {"a query", [&] { ua.getDefaultOutgoingConversationProfile(); }},
      {"the registration handler", [&] { ua.accounts().isAppInBackground({}); }},
      {"the network switch", [&] { ua.networkSwitch().appEnterBackgroundImpl(); }},
      {"the subscriptions", [&] { ua.subscriptions().destroySubscriptionImpl(101); }},
      // Call control checks the dialog usage manager's checker, which the
      // command bound, not one of its own that this call would bind.
      {"call control", [&] { harness.manager().getParticipant(201); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(c.call(), "called off the thread that owns") << c.name;
  }
#endif
}

// A raw UDP peer sends a request to the user agent's transport; the status
// line of the answer, or empty.
std::string answerTo(const std::string& method, int port) {
  const int fd = test_support::bindLoopback(SOCK_DGRAM, 0);
  const int own = test_support::boundPort(fd);
  const std::string request =
      method + " sip:carol@127.0.0.1:" + std::to_string(port) +
      " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(own) + ";branch=z9hG4bK" + method +
      "\r\nMax-Forwards: 70\r\nFrom: <sip:dave@127.0.0.1:" + std::to_string(own) +
      ">;tag=77\r\nTo: <sip:carol@127.0.0.1>\r\nCall-ID: " + method + "-answer\r\nCSeq: 1 " +
      method + "\r\nContact: <sip:dave@127.0.0.1:" + std::to_string(own) +
      ">\r\nContent-Length: 0\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  std::string statusLine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd item{fd, POLLIN, 0};
    char buffer[4096];
    if (::poll(&item, 1, 100) != 1) {
      continue;
    }
    const ssize_t length = ::recv(fd, buffer, sizeof(buffer), 0);
    const std::string answer(buffer, length > 0 ? size_t(length) : 0);
    const std::string line = answer.substr(0, answer.find("\r\n"));
    if (line.find(" 100 ") == std::string::npos) {
      statusLine = line;
      break;
    }
  }
  ::close(fd);
  return statusLine;
}

// OPTIONS is answered; a call that no account takes is refused (403 with
// a Warning) without the host hearing of it.
TEST(UserAgentTest, OptionsIsAnsweredAndACallWithoutAccountIsRefused) {
  UserAgentHarness harness;
  harness.start();
  resip::TransportKey id = 0;
  const int port = harness.addTransport(resip::UDP, id);
  ASSERT_GT(port, 0);
  EXPECT_EQ(answerTo("OPTIONS", port), "SIP/2.0 200 OK");
  EXPECT_EQ(answerTo("INVITE", port), "SIP/2.0 403 Forbidden");
  harness.stop();
  EXPECT_TRUE(harness.manager().hooks().empty()) << harness.manager().names();
}

TEST(UserAgentClientPublicationTest, TheStatusBecomesTheActivityAndTheNote) {
  const resip::Uri target(resip::Data("sip:alice@127.0.0.1:5070"));
  const struct {
    const char* status;
    const char* note;      // empty: none
    const char* activity;  // empty: no activity element
  } cases[] = {
      {"dnd", "<note>Busy (DND)</note>", "<rpid:dnd />"},
      {"away", "<note>Away</note>", "<rpid:away />"},
      {"available", "<note>Online</note>", ""},
      {"Available", "", "<rpid:Available />"},
  };
  for (const auto& c : cases) {
    const std::string document =
        UserAgentClientPublication::makePresenceDocument(c.status, target).toString();
    EXPECT_NE(document.find("<basic>open</basic>"), std::string::npos) << c.status;
    EXPECT_NE(document.find("entity=\"sip:alice@127.0.0.1:5070\""), std::string::npos);
    EXPECT_NE(document.find("<contact priority=\"1.0\">sip:alice@127.0.0.1:5070</contact>"),
              std::string::npos);
    EXPECT_NE(document.find("xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\""), std::string::npos);
    EXPECT_EQ(document.find("<note>") != std::string::npos, *c.note != '\0') << c.status;
    if (*c.note != '\0') {
      EXPECT_NE(document.find(c.note), std::string::npos) << c.status;
    }
    if (*c.activity != '\0') {
      EXPECT_NE(document.find(c.activity), std::string::npos) << c.status;
    } else {
      EXPECT_NE(document.find("<rpid:activities />"), std::string::npos) << c.status;
    }
  }
}

// The status text names an element: anything that is no XML name is
// refused instead of ending up as markup.
TEST(UserAgentClientPublicationTest, AStatusThatIsNoXmlNameIsRefused) {
  const resip::Uri target(resip::Data("sip:alice@127.0.0.1"));
  for (const char* status : {"", "on the phone", "a><b", "1busy", "x:y", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(UserAgentClientPublication::makePresenceDocument(status, target).empty()) << status;
  }
  EXPECT_FALSE(UserAgentClientPublication::makePresenceDocument("on-the-phone", target).empty());
}

// A minimum of 0 from the stack is no minimum: the retry interval applies.
TEST(UserAgentClientSubscriptionTest, RetryWaitsAtMostTheIntervalAndNeverZero) {
  UserAgentHarness harness;
  auto* subscription = new UserAgentClientSubscription(
      harness.userAgent(), harness.userAgent().getDialogUsageManager(), 101);
  const resip::SipMessage none;
  EXPECT_EQ(subscription->onRequestRetry({}, 0, none), 60);
  EXPECT_EQ(subscription->onRequestRetry({}, 30, none), 30);
  EXPECT_EQ(subscription->onRequestRetry({}, 90, none), 60);
  subscription->destroy();
}

}  // namespace
}  // namespace recon
