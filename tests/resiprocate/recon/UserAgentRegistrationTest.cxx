// An account's registration at the user agent's level, against a registrar
// the test steers: what an ended registration still reports, and the
// transport that has to outlive the un-REGISTER however that one ends.

#include "recon/UserAgentRegistration.hxx"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "resiprocate/recon/UserAgentHarness.hxx"
#include "resiprocate/stack/UdpRegistrar.hxx"
#include "stack/TransactionTimer.hxx"

namespace recon {
namespace {

using resip::test::UdpRegistrar;
using std::chrono::milliseconds;
using test::RecordingUserAgent;
using test::UserAgentHarness;

// Whether a UDP socket can take the loopback port: true once the stack's
// transport on it is gone.
bool portIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
  ::close(fd);
  return bound;
}

bool portFreedWithin(int port, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (portIsFree(port)) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

// An unregister while the first REGISTER waits for its answer ends the
// registration: the late 200 leads only to the un-REGISTER, never to a
// success the host would take for a registration.
TEST(UserAgentRegistrationTest, AnEndedRegistrationReportsNoLaterSuccess) {
  UdpRegistrar registrar([](const resip::SipMessage&, size_t index) {
    if (index == 0) {
      std::this_thread::sleep_for(milliseconds(300));
    }
    return 200;
  });
  UserAgentHarness harness;
  harness.start();
  RecordingUserAgent& ua = harness.userAgent();
  resip::TransportKey transport = 0;
  ASSERT_GT(harness.addTransport(resip::UDP, transport), 0);
  const uint32_t account =
      ua.addConversationProfile(harness.account("alice", registrar.server(), transport), true);
  ASSERT_TRUE(registrar.waitForRequests(1));
  ua.updateRegistration(account, 0);
  ASSERT_TRUE(registrar.waitForRequests(2));
  EXPECT_EQ(UdpRegistrar::expiresOf(*registrar.requests()[1]), 0u);
  RecordingUserAgent::Event removed;
  ASSERT_TRUE(ua.waitFor("removed", account, removed));
  RecordingUserAgent::Event registered;
  EXPECT_FALSE(ua.waitFor("registered", account, registered, 0));
}

// The account's transport goes once its un-REGISTER is over, whether the
// registrar took it, refused it or never answered it.
TEST(UserAgentRegistrationTest, TheTransportGoesAfterTheUnregisterHoweverItEnds) {
  const struct {
    const char* name;
    int unregisterAnswer;  // 0: none, the transaction times out
  } cases[] = {{"accepted", 200}, {"refused", 500}, {"unanswered", 0}};
  const uint32_t savedT1 = resip::TransactionTimer::T1;
  // The unanswered un-REGISTER gives up after 64 * T1.
  resip::TransactionTimer::T1 = 25;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UdpRegistrar registrar([&c](const resip::SipMessage&, size_t index) {
      return index == 0 ? 200 : c.unregisterAnswer;
    });
    UserAgentHarness harness;
    harness.start();
    RecordingUserAgent& ua = harness.userAgent();
    resip::TransportKey transport = 0;
    const int port = harness.addTransport(resip::UDP, transport);
    ASSERT_GT(port, 0);
    const uint32_t account =
        ua.addConversationProfile(harness.account("alice", registrar.server(), transport), true);
    RecordingUserAgent::Event registered;
    ASSERT_TRUE(ua.waitFor("registered", account, registered));
    EXPECT_FALSE(portIsFree(port));

    ua.destroyConversationProfile(account, true);
    ASSERT_TRUE(registrar.waitForRequests(2));
    EXPECT_EQ(UdpRegistrar::expiresOf(*registrar.requests()[1]), 0u);
    EXPECT_TRUE(portFreedWithin(port, 15000));
  }
  resip::TransactionTimer::T1 = savedT1;
}

}  // namespace
}  // namespace recon
