#pragma once

// A user agent with one account (no registration) on a UDP transport of
// 127.0.0.1, its call control recording every hook, and SIPp peers of the
// invite scenarios (tests/data/sipp/invite and tests/data/sipp/call).

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dum/DialogId.hxx"
#include "resiprocate/recon/UserAgentHarness.hxx"
#include "stack/NameAddr.hxx"
#include "support/Sipp.h"

namespace recon::test {

class CallFixture : public ::testing::Test {
 public:
  // How long a SIPp peer may run.
  static constexpr int kSippSeconds = 30;

  using Customise = std::function<void(ConversationProfile&)>;

  // Starts the user agent with an account of user alice at server (this
  // side's own address when empty); customise changes its settings before
  // the user agent takes it.
  void start(const Customise& customise = nullptr, const std::string& server = std::string()) {
    // As the module sets the stack up: NOTIFYs of REFERs carry sipfrag, and
    // bodies of any type reach the handlers.
    mHarness.master().addSupportedMimeType(resip::NOTIFY, resip::Mime("message", "sipfrag"));
    mHarness.master().setValidateContentEnabled(false);
    mHarness.start();
    resip::TransportKey transport = 0;
    mPort = mHarness.addTransport(resip::UDP, transport);
    ASSERT_GT(mPort, 0);
    mProfile = mHarness.account(
        "alice", server.empty() ? "127.0.0.1:" + std::to_string(mPort) : server, transport);
    mProfile->setDefaultRegistrationTime(0);
    if (customise) {
      customise(*mProfile);
    }
    mAccount = mHarness.userAgent().addConversationProfile(mProfile, true);
  }

  RecordingConversationManager& manager() { return mHarness.manager(); }

  // SIPp with a scenario, waiting to be called.
  static test_support::PortPeer sippAnswers(const std::string& scenario,
                                            std::vector<std::string> extra = {}) {
    return test_support::startSipp(scenarioPath(scenario), "u1", extra, kSippSeconds);
  }
  // SIPp with a scenario, calling alice.
  test_support::PortPeer sippCalls(const std::string& scenario,
                                   std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"127.0.0.1:" + std::to_string(mPort), "-s", "alice"});
    return test_support::startSipp(scenarioPath(scenario), "u1", extra, kSippSeconds);
  }
  // A call to bob at 127.0.0.1:port (a SIPp peer, a proxy); its handle.
  ParticipantHandle call(int port, bool withVideo = false) {
    return callUser("bob", port, withVideo);
  }
  ParticipantHandle callUser(const std::string& user, int port, bool withVideo = false) {
    return manager().createRemoteParticipant(address(user, port), withVideo, mAccount, {},
                                             std::string());
  }
  static resip::NameAddr address(const std::string& user, int port) {
    return resip::NameAddr(
        resip::Data("<sip:" + user + "@127.0.0.1:" + std::to_string(port) + ">"));
  }
  // Whether the peer ran its scenario through.
  static bool peerPassed(test_support::PortPeer& peer, int ms = 20000) {
    return peer.process->waitForExit(ms) == 0;
  }
  // The handle of the next incoming call.
  ParticipantHandle incomingCall() {
    Record incoming;
    return manager().waitFor("onIncomingParticipant", 0, 10000, 1, &incoming) ? incoming.handle : 0;
  }

  // The dialog of a call as the dialog layer knows it (empty without one).
  resip::DialogId dialogOf(ParticipantHandle handle) {
    auto found = std::make_shared<std::promise<resip::DialogId>>();
    RecordingConversationManager& m = manager();
    m.runOnSipThread([&m, handle, found] {
      RemoteParticipant* leg = m.getRemoteParticipant(handle);
      found->set_value(leg != nullptr ? leg->getDialogId() : resip::DialogId());
    });
    return found->get_future().get();
  }

  static std::string scenarioPath(const std::string& scenario) {
    const std::string dir = scenario.find('/') == std::string::npos ? "/sipp/invite/" : "/sipp/";
    return std::string(VELTO_TEST_DATA_DIR) + dir + scenario;
  }

  UserAgentHarness mHarness;
  std::shared_ptr<ConversationProfile> mProfile;
  uint32_t mAccount = 0;
  int mPort = 0;
};

}  // namespace recon::test
