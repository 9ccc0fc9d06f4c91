#pragma once

// A dialog usage manager with the invite session recorder installed, and
// SIPp peers for it: one that calls it, one that it calls.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dum/AppDialogSet.hxx"

#include "dum/MasterProfile.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/InviteRecorder.hxx"
#include "support/Sipp.h"

namespace resip::test {

// Whether the names occur in log in this order (others may come between).
inline bool inOrder(const EventLog& log, const std::vector<std::string>& names) {
  size_t next = 0;
  for (const Event& event : log.all()) {
    if (next < names.size() && event.name == names[next]) {
      ++next;
    }
  }
  return next == names.size();
}

// Who sends the INVITE of a call with SIPp.
enum Caller { kSippCalls, kWeCall };

// One party: a dialog usage manager on its own stack with the recorder as
// invite session, dialog set, redirect and refer subscription handler.
class InviteFixture {
 public:
  // How long a SIPp peer may run: less than peerPassed waits for it.
  static constexpr int kSippSeconds = 30;

  // t1Ms: the transaction layer's T1 while the fixture lives.
  explicit InviteFixture(const std::string& user = "alice", uint32_t t1Ms = 500)
      : mUser(user), mHarness(t1Ms) {
    mPort = mHarness.addTransport(UDP);
    DialogUsageManager& dum = mHarness.dum();
    dum.setInviteSessionHandler(&mRecorder);
    dum.setDialogSetHandler(&mRecorder);
    dum.setRedirectHandler(&mRecorder);
    dum.addClientSubscriptionHandler("refer", &mRecorder);
    dum.addServerSubscriptionHandler("refer", &mRecorder);
    for (MethodTypes method : {UPDATE, PRACK, INFO, MESSAGE, REFER, NOTIFY}) {
      mHarness.master()->addSupportedMethod(method);
    }
    mHarness.master()->addSupportedMimeType(INFO, Mime("application", "dtmf-relay"));
    mHarness.master()->addSupportedMimeType(NOTIFY, Mime("message", "sipfrag"));
    mProfile = mHarness.makeProfile("<sip:" + user + "@127.0.0.1:" + std::to_string(mPort) + ">");
  }

  // SIPp with a scenario of tests/data/sipp/invite, calling this dialog
  // layer as user bob.
  test_support::PortPeer sippCalls(const std::string& scenario,
                                   std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"127.0.0.1:" + std::to_string(mPort), "-s", "bob"});
    return startSipp(scenario, extra);
  }
  // SIPp with a scenario, waiting to be called.
  test_support::PortPeer sippAnswers(const std::string& scenario,
                                     const std::vector<std::string>& extra = {}) {
    return startSipp(scenario, extra);
  }
  static test_support::PortPeer startSipp(const std::string& scenario,
                                          const std::vector<std::string>& extra) {
    // A peer's clock runs from its start, while the steps before its part
    // (other peers, registrations) may take long on a loaded machine.
    return test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/sipp/invite/" + scenario,
                                   "u1", extra, kSippSeconds);
  }

  // Calls user at port on loopback, with an offer or without; the handle
  // ends the call before any session exists.
  AppDialogSetHandle call(int port, bool withOffer, const std::string& user = "bob") {
    DialogUsageManager& dum = mHarness.dum();
    auto* app = new AppDialogSet(dum);
    const AppDialogSetHandle handle = app->getHandle();
    dum.send(dum.makeInviteSession(uriOf(user, port), mProfile,
                                   withOffer ? audioSdp().get() : nullptr, app));
    return handle;
  }
  static NameAddr uriOf(const std::string& user, int port) {
    return NameAddr(Data("<sip:" + user + "@127.0.0.1:" + std::to_string(port) + ">"));
  }

  // This side's usual part in a call with SIPp: accept its offer once it
  // is answered; or hang up once our call is connected.
  void acceptOffer() {
    ASSERT_TRUE(waitFor("offer"));
    mRecorder.server->accept();
  }
  void hangUpWhenConnected() {
    ASSERT_TRUE(waitFor("connected"));
    mRecorder.session->end();
  }

  bool waitFor(const std::string& name, size_t count = 1, int ms = DumHarness::kPatienceMs) {
    return mHarness.runUntil([&] { return mRecorder.count(name) >= count; }, ms);
  }
  // Runs the manager until the SIPp peer has ended; true when it passed.
  bool peerPassed(test_support::PortPeer& peer, int ms = DumHarness::kPatienceMs) {
    mHarness.runUntil([&] { return !peer.process->alive(); }, ms);
    return peer.process->waitForExit(15000) == 0;
  }

  std::string mUser;
  DumHarness mHarness;
  InviteRecorder mRecorder;
  std::shared_ptr<UserProfile> mProfile;
  int mPort = 0;
};

// Runs the managers of several parties in turn until done holds or ms
// have passed.
inline bool runParties(std::initializer_list<InviteFixture*> parties,
                       const std::function<bool()>& done, int ms = DumHarness::kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    for (InviteFixture* party : parties) {
      party->mHarness.dum().process(1);
    }
  }
  return true;
}

}  // namespace resip::test
