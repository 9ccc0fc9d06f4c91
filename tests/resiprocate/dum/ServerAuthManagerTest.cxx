/*
 * Runs digest authentication between two dialog layers over UDP on loopback. The client's first
 * OPTIONS is challenged, its ClientAuthManager answers with alice's credential, and the server
 * then asks for the stored one through requestCredential(). The lookup's answer is posted back to
 * the server's manager as a UserAuthInfo, which lets the waiting request go on to the handler or
 * be refused with 403.
 */
#include "dum/ServerAuthManager.hxx"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dum/ClientAuthManager.hxx"
#include "dum/UserAuthInfo.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

using test::DumHarness;

// Challenges every OPTIONS with 401 in realm "test"; alice's password is
// "right", looked up on a thread of its own as a real store would.
class TestServerAuth : public ServerAuthManager {
 public:
  explicit TestServerAuth(DialogUsageManager& dum) : ServerAuthManager(dum, true, "test") {}
  // The lookup threads use mDum through this object, so they must be finished before it goes.
  // Destroying a thread that is still joinable would also terminate the program.
  ~TestServerAuth() override {
    for (std::thread& lookup : mLookups) {
      lookup.join();
    }
  }

  // Counted in requestCredential() itself and not in the thread it starts, so a lookup never
  // touches it.
  int lookups = 0;

 protected:
  void requestCredential(const Data& user, const Data& realm, const SipMessage& /*request*/,
                         const Auth& /*auth*/, const Data& transactionToken) override {
    ++lookups;
    // The strings are captured by value, since the arguments are references that may be gone by
    // the time the thread runs. The token ties the answer to the request that waits for it.
    mLookups.emplace_back([this, user, realm, transactionToken] {
      const Data a1 = user == "alice" ? Data(user + ":" + realm + ":right").md5() : Data();
      mDum.post(std::make_unique<UserAuthInfo>(user, realm, a1, transactionToken));
    });
  }
  bool proxyAuthenticationMode() const override { return false; }
  bool isMyRealm(const Data& realm) override { return realm == "test"; }
  AsyncBool requiresChallenge(const SipMessage& request) override {
    return request.method() == OPTIONS ? True : False;
  }
  // Any identity is allowed, which leaves the password alone to decide the outcome.
  bool authorizedForThisIdentity(const Data&, const Data&, const Uri&) override { return true; }

 private:
  std::vector<std::thread> mLookups;
};

class ServerAuthManagerTest : public ::testing::Test {
 protected:
  ServerAuthManagerTest() {
    mPort = mServer.addTransport(UDP);
    mClient.addTransport(UDP);
    mAuth = std::make_shared<TestServerAuth>(mServer.dum());
    mServer.dum().setServerAuthManager(mAuth);
    mServer.dum().addOutOfDialogHandler(OPTIONS, &mServerRequests);
    mClient.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
    mClient.dum().addOutOfDialogHandler(OPTIONS, &mClientResults);
  }

  void sendOptions(const Data& password) {
    auto profile = mClient.makeProfile("<sip:alice@127.0.0.1>");
    // The realm has to equal the one the server challenges with, or the client has no credential
    // to answer with.
    profile->setDigestCredential("test", "alice", password);
    const NameAddr target(Data("<sip:server@127.0.0.1:" + std::to_string(mPort) + ">"));
    mClient.dum().send(mClient.dum().makeOutOfDialogRequest(target, profile, OPTIONS));
  }

  bool runBoth(const std::function<bool()>& done) {
    return DumHarness::runAll({&mClient, &mServer}, done);
  }

  DumHarness mServer;
  DumHarness mClient;
  int mPort = 0;
  std::shared_ptr<TestServerAuth> mAuth;
  test::OutOfDialogRecorder mServerRequests;
  test::OutOfDialogRecorder mClientResults;
};

TEST_F(ServerAuthManagerTest, TheRightPasswordGetsThroughAfterTheChallenge) {
  sendOptions("right");
  ASSERT_TRUE(runBoth([&] { return mClientResults.count("success") == 1; }))
      << mClientResults.names();
  // Two OPTIONS reach the server, but the challenged one is neither shown to the handler nor
  // looked up, so both counts are 1.
  EXPECT_EQ(mServerRequests.count("request"), 1u);
  EXPECT_EQ(mAuth->lookups, 1);
}

TEST_F(ServerAuthManagerTest, AWrongPasswordIsRefused) {
  sendOptions("wrong");
  ASSERT_TRUE(runBoth([&] { return mClientResults.count("failure") == 1; }))
      << mClientResults.names();
  EXPECT_EQ(mClientResults.last().code, 403);
  EXPECT_EQ(mServerRequests.count("request"), 0u);
}

}  // namespace
}  // namespace resip
