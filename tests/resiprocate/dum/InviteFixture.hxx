#pragma once

// A dialog usage manager with the invite session recorder installed, and
// SIPp peers for it: one that calls it, one that it calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class InviteFixture {
 public:
  InviteFixture() {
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
    mProfile = mHarness.makeProfile("<sip:alice@127.0.0.1>");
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
    return test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/sipp/invite/" + scenario,
                                   "u1", extra);
  }

  // Calls bob at the SIPp peer's port, with an offer or without.
  void call(int port, bool withOffer, const std::string& user = "bob") {
    const NameAddr target(Data("<sip:" + user + "@127.0.0.1:" + std::to_string(port) + ">"));
    DialogUsageManager& dum = mHarness.dum();
    dum.send(dum.makeInviteSession(target, mProfile, withOffer ? audioSdp().get() : nullptr));
  }

  bool waitFor(const std::string& name, size_t count = 1, int ms = 5000) {
    return mHarness.runUntil([&] { return mRecorder.count(name) >= count; }, ms);
  }
  // Runs the manager until the SIPp peer has ended; true when it passed.
  bool peerPassed(test_support::PortPeer& peer, int ms = 8000) {
    mHarness.runUntil([&] { return !peer.process->alive(); }, ms);
    return peer.process->waitForExit(2000) == 0;
  }

  DumHarness mHarness;
  InviteRecorder mRecorder;
  std::shared_ptr<UserProfile> mProfile;
  int mPort = 0;
};

}  // namespace resip::test
