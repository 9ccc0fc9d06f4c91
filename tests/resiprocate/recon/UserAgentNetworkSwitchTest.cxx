// The user agent's part of network changes on loopback: transports whose IP
// version no longer fits are bound anew, a switch within the same network
// refreshes the registrations from the source address, and a closed
// connection refreshes the registration that used it.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "resiprocate/recon/UserAgentHarness.hxx"
#include "resiprocate/stack/UdpRegistrar.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/Helper.hxx"
#include "support/LoopbackPorts.h"

namespace recon {
namespace {

using test::RecordingUserAgent;
using test::UserAgentHarness;

size_t countOf(RecordingUserAgent& ua, const std::string& kind, uint32_t handle) {
  size_t count = 0;
  for (const RecordingUserAgent::Event& event : ua.events()) {
    count += event.kind == kind && event.handle == handle ? 1 : 0;
  }
  return count;
}

bool waitForCount(RecordingUserAgent& ua, const std::string& kind, uint32_t handle, size_t count) {
  for (int waited = 0; waited < 5000; waited += 10) {
    if (countOf(ua, kind, handle) >= count) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The stack reports the port each time it binds the transport.
TEST(UserAgentNetworkSwitchTest, AnIpv4TransportIsBoundAnewOnAnIpv6OnlyNetwork) {
  UserAgentHarness harness;
  harness.start();
  TransportInfo info;
  info.protocol = resip::UDP;
  const resip::TransportKey id = harness.userAgent().addTransport(info);
  ASSERT_TRUE(waitForCount(harness.userAgent(), "transport", id, 1));
  harness.userAgent().makeNetworksSwitch("", false, true);
  EXPECT_TRUE(waitForCount(harness.userAgent(), "transport", id, 2));
}

// A transport deleted with its account stays gone: a switch that rebinds
// every IPv4 transport makes only the one still in use again. Both removals
// complete in the same pass of the stack, the deleted one's first.
TEST(UserAgentNetworkSwitchTest, ATransportDeletedWithItsAccountIsNotMadeAgain) {
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  TransportInfo info;
  info.protocol = resip::UDP;
  const resip::TransportKey deleted = ua.addTransport(info);
  const resip::TransportKey kept = ua.addTransport(info);
  ASSERT_TRUE(waitForCount(ua, "transport", kept, 1));
  ASSERT_EQ(countOf(ua, "transport", deleted), 1u);
  auto profile = harness.account("alice", "127.0.0.1:9", deleted);
  profile->setDefaultRegistrationTime(0);
  const uint32_t account = ua.addConversationProfile(profile, true);
  ua.destroyConversationProfile(account, true);
  ua.makeNetworksSwitch("", false, true);
  ASSERT_TRUE(waitForCount(ua, "transport", kept, 2));
  EXPECT_EQ(countOf(ua, "transport", deleted), 1u);
}

std::shared_ptr<ConversationProfile> registeredAccount(UserAgentHarness& harness,
                                                       const std::string& server,
                                                       resip::TransportType protocol,
                                                       uint32_t& handle) {
  resip::TransportKey id = 0;
  EXPECT_GT(harness.addTransport(protocol, id), 0);
  auto profile = harness.account("alice", server, id, protocol == resip::TCP ? "tcp" : "udp");
  profile->setDefaultRegistrationTime(60);
  handle = harness.userAgent().addConversationProfile(profile, true);
  RecordingUserAgent::Event registered;
  EXPECT_TRUE(harness.userAgent().waitFor("registered", handle, registered));
  return profile;
}

// Nothing to rebind: DNS is reloaded, the source address asked for again,
// and the registration refreshed.
TEST(UserAgentNetworkSwitchTest, ASwitchWithinIpv4RefreshesTheRegistration) {
  resip::test::UdpRegistrar registrar;
  UserAgentHarness harness;
  harness.start();
  uint32_t handle = 0;
  registeredAccount(harness, registrar.server(), resip::UDP, handle);
  ASSERT_EQ(registrar.requests().size(), 1u);
  harness.userAgent().makeNetworksSwitch("", true, false);
  EXPECT_TRUE(registrar.waitForRequests(2));
  EXPECT_TRUE(waitForCount(harness.userAgent(), "registered", handle, 2));
}

// A registrar on TCP that closes the connection of its first answer, and
// answers every REGISTER after it on new connections.
class ClosingTcpRegistrar {
 public:
  ClosingTcpRegistrar() : mListener(test_support::bindLoopback(SOCK_STREAM, 0)) {
    mPort = test_support::boundPort(mListener);
    ::listen(mListener, 4);
    mThread = std::thread([this] { serve(); });
  }
  ~ClosingTcpRegistrar() {
    mRunning = false;
    mThread.join();
    ::close(mListener);
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(mPort); }
  int registers() const { return mRegisters; }

 private:
  void serve() {
    bool first = true;
    while (mRunning) {
      pollfd item{mListener, POLLIN, 0};
      if (::poll(&item, 1, 20) != 1) {
        continue;
      }
      const int connection = ::accept(mListener, nullptr, nullptr);
      answerUntilClosed(connection, first);
      first = false;
      ::close(connection);
    }
  }

  // The first connection is closed right after its first answer.
  void answerUntilClosed(int connection, bool closeAfterAnswer) {
    std::string received;
    while (mRunning) {
      pollfd item{connection, POLLIN, 0};
      if (::poll(&item, 1, 20) != 1) {
        continue;
      }
      char buffer[4096];
      const ssize_t length = ::recv(connection, buffer, sizeof(buffer), 0);
      if (length <= 0) {
        return;
      }
      received.append(buffer, size_t(length));
      const size_t end = received.find("\r\n\r\n");
      if (end == std::string::npos) {
        continue;
      }
      answer(connection, received.substr(0, end + 4));
      received.erase(0, end + 4);
      if (closeAfterAnswer) {
        return;
      }
    }
  }

  void answer(int connection, const std::string& text) {
    std::unique_ptr<resip::SipMessage> request = resip::SipMessage::make(resip::Data(text));
    if (request == nullptr || request->method() != resip::REGISTER) {
      return;
    }
    ++mRegisters;
    std::unique_ptr<resip::SipMessage> response = resip::Helper::makeResponse(*request, 200);
    for (resip::NameAddr contact : request->header(resip::h_Contacts)) {
      contact.param(resip::p_expires) = 60;
      response->header(resip::h_Contacts).push_back(contact);
    }
    resip::Data bytes;
    response->encode(bytes);
    ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  int mListener;
  int mPort = 0;
  std::atomic<bool> mRunning{true};
  std::atomic<int> mRegisters{0};
  std::thread mThread;
};

TEST(UserAgentNetworkSwitchTest, AClosedConnectionRefreshesTheRegistrationOnANewOne) {
  ClosingTcpRegistrar registrar;
  UserAgentHarness harness;
  harness.start();
  uint32_t handle = 0;
  registeredAccount(harness, registrar.server(), resip::TCP, handle);
  EXPECT_TRUE(waitForCount(harness.userAgent(), "registered", handle, 2));
  EXPECT_GE(registrar.registers(), 2);
}

// The stack gives up on a UDP socket that two accounts share: the
// transport is made anew once, and each account registers again once.
TEST(UserAgentNetworkSwitchTest, ASharedUdpTransportThatFailsIsMadeAnewOnce) {
  resip::test::UdpRegistrar registrar;
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  resip::TransportKey transport = 0;
  ASSERT_GT(harness.addTransport(resip::UDP, transport), 0);
  uint32_t accounts[2] = {};
  const char* users[2] = {"alice", "bob"};
  for (int i = 0; i < 2; ++i) {
    auto profile = harness.account(users[i], registrar.server(), transport);
    profile->setDefaultRegistrationTime(60);
    accounts[i] = ua.addConversationProfile(profile, i == 0);
    ASSERT_TRUE(waitForCount(ua, "registered", accounts[i], 1));
  }

  // Registrations refreshed less than 5 s ago are left as they are.
  std::this_thread::sleep_for(std::chrono::milliseconds(5100));
  ua.getDialogUsageManager().post(std::make_unique<resip::ConnectionCorrupted>(transport));
  EXPECT_TRUE(waitForCount(ua, "transport", transport, 2));
  for (const uint32_t account : accounts) {
    EXPECT_TRUE(waitForCount(ua, "registered", account, 2));
  }
  // Nothing more follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(countOf(ua, "transport", transport), 2u);
  for (const uint32_t account : accounts) {
    EXPECT_EQ(countOf(ua, "registered", account), 2u);
  }
  EXPECT_EQ(registrar.requests().size(), 4u);
}

}  // namespace
}  // namespace recon
