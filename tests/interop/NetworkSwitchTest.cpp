// A network change as the module lives it, in two network namespaces the
// test makes: the host's (where the module runs) and the server's, joined by
// a veth pair. The host's IPv4 address goes (its transport is bound anew as
// IPv6), then another one comes (bound anew as IPv4); the module notices each
// change through its netlink monitor, reloads DNS, finds its new source
// address and registers again with a Contact that names it.

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "resiprocate/stack/UdpRegistrar.hxx"
#include "support/NetNamespace.h"

namespace velto_test {
namespace {

using resip::test::UdpRegistrar;
using test_support::ip;

constexpr const char* kServerAddress = "192.0.2.1";
constexpr const char* kFirstAddress = "192.0.2.7";
constexpr const char* kSecondAddress = "192.0.2.8";

// The server's namespace: a thread of its own that runs a registrar on the
// far end of the veth pair until the test is done.
class ServerNetwork {
 public:
  ServerNetwork() {
    mThread = std::thread([this] { run(); });
    mTid = mReady.get_future().get();
  }
  ~ServerNetwork() {
    try {
      mWork.set_value([] {});
    } catch (const std::future_error&) {
      // The test gave it work already.
    }
    mDone.set_value();
    mThread.join();
  }

  // The thread's id names its namespace to `ip link set ... netns`.
  pid_t tid() const { return mTid; }
  // Configures the server's end once it is in this namespace; the
  // registrar's address ("" when it could not be made).
  std::string startRegistrar(const std::string& link) {
    std::promise<std::string> started;
    auto result = started.get_future();
    mWork.set_value([&] {
      if (!ip("link set " + link + " up") ||
          !ip("addr add " + std::string(kServerAddress) + "/24 dev " + link)) {
        started.set_value("");
        return;
      }
      mRegistrar = std::make_unique<UdpRegistrar>(nullptr, kServerAddress);
      started.set_value(mRegistrar->server());
    });
    return result.get();
  }
  UdpRegistrar& registrar() { return *mRegistrar; }

 private:
  void run() {
    if (!test_support::enterPrivateNetwork().empty()) {
      mReady.set_value(0);
      return;
    }
    mReady.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    auto work = mWork.get_future();
    auto done = mDone.get_future();
    if (work.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      work.get()();
    }
    done.wait();
    mRegistrar.reset();
  }

  std::thread mThread;
  std::promise<pid_t> mReady;
  std::promise<std::function<void()>> mWork;
  std::promise<void> mDone;
  pid_t mTid = 0;
  std::unique_ptr<UdpRegistrar> mRegistrar;
};

bool hasContactHost(UdpRegistrar& registrar, const std::string& host) {
  for (const auto& request : registrar.requests()) {
    if (request->exists(resip::h_Contacts) && !request->header(resip::h_Contacts).empty() &&
        request->header(resip::h_Contacts).front().uri().host() == host.c_str()) {
      return true;
    }
  }
  return false;
}

bool waitForContactHost(UdpRegistrar& registrar, const std::string& host) {
  for (int waited = 0; waited < 8000; waited += 20) {
    if (hasContactHost(registrar, host)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Runs in the host's namespace: the module, its account and the move.
void moveTheHostAddress(ServerNetwork& server) {
  ASSERT_TRUE(ip("link add vt0 type veth peer name vt1"));
  ASSERT_TRUE(ip("link set vt1 netns " + std::to_string(server.tid())));
  ASSERT_TRUE(ip("link set vt0 up"));
  ASSERT_TRUE(ip("addr add " + std::string(kFirstAddress) + "/24 dev vt0"));
  const std::string registrarAddress = server.startRegistrar("vt1");
  ASSERT_FALSE(registrarAddress.empty());
  ASSERT_TRUE(test_support::waitUntilRunning({"vt0"}));

  // The DNS server is never asked (the targets are addresses); configured,
  // it makes every switch reload DNS and ask for the source address.
  ModuleHost host([](IniData* ini) { Ini_AddDnsServer(ini, kServerAddress); });
  ASSERT_EQ(host.initResult(), 0);
  AccData* acc = Acc_GetDefault();
  Acc_SetSipServer(acc, registrarAddress.c_str());
  Acc_SetSipExtension(acc, "alice");
  Acc_SetSipPassword(acc, "secret");
  Acc_SetTranspPort(acc, 25070);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  EXPECT_TRUE(hasContactHost(server.registrar(), kFirstAddress));

  ASSERT_TRUE(ip("addr del " + std::string(kFirstAddress) + "/24 dev vt0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(ip("addr add " + std::string(kSecondAddress) + "/24 dev vt0"));
  EXPECT_TRUE(waitForContactHost(server.registrar(), kSecondAddress));
}

TEST(NetworkSwitchTest, AMovedAddressIsRegisteredAgainFromTheNewOne) {
  ServerNetwork server;
  if (server.tid() == 0) {
    GTEST_SKIP() << "no network namespace here";
  }
  const std::string whyNot = test_support::runInPrivateNetwork([&] { moveTheHostAddress(server); });
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
}

}  // namespace
}  // namespace velto_test
