#pragma once

// A stack on virtual time: its passes run on the test's thread, and the
// clock stands still until the stack has nothing left to do at the current
// time, then jumps to the next timer. Timers fire at exactly the time they
// were set for, so a test can assert when each message goes out.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "resiprocate/rutil/VirtualClock.hxx"
#include "rutil/FdPollGrp.hxx"
#include "stack/SipStack.hxx"

namespace resip::test {

// A stack without a thread of its own, under a VirtualClock. The test adds
// work done in every pass besides the stack's (a dialog layer's process, a
// peer reading its socket); each piece returns whether it did something.
class SteppedStack {
 public:
  SteppedStack() : mStack(nullptr, mPollGrp, nullptr) {}

  SipStack& stack() { return mStack; }
  VirtualClock& clock() { return mClock; }
  uint64_t elapsedMs() const { return mClock.elapsedMs(); }

  // A transport on 127.0.0.1; returns its port.
  int addTransport(TransportType type) {
    return mStack.addTransport(type, 0, V4, SipStack::StunDisabled, "127.0.0.1")->port();
  }
  void addWork(std::function<bool()> work) { mWork.push_back(std::move(work)); }

  // Moves the clock from timer to timer until done() holds (true) or ms
  // have passed on it (false).
  bool runUntil(const std::function<bool()>& done, uint64_t ms) {
    const uint64_t end = elapsedMs() + ms;
    settle();
    while (!done()) {
      if (elapsedMs() >= end) {
        return false;
      }
      const uint64_t wait = std::max<uint64_t>(1, mStack.getTimeTillNextProcessMS());
      mClock.advance(std::min(wait, end - elapsedMs()));
      settle();
    }
    return true;
  }
  void runFor(uint64_t ms) {
    runUntil([] { return false; }, ms);
  }

 private:
  // Loopback delivers a datagram within its send, so a pass that finds
  // nothing means nothing is left to do at this time.
  void settle() {
    for (int passes = 0; pass(); ++passes) {
      if (passes == kMaxPasses) {
        ADD_FAILURE() << "the stack is still busy after " << kMaxPasses << " passes";
        return;
      }
    }
  }
  bool pass() {
    // Transports added since the last pass join the poll group first.
    mStack.processTimers();
    bool busy = mPollGrp.waitAndProcess(0);
    for (const std::function<bool()>& work : mWork) {
      busy = work() || busy;
    }
    return busy || mStack.getTimeTillNextProcessMS() == 0;
  }

  static constexpr int kMaxPasses = 1000;

  VirtualClock mClock;  // first: the stack reads it from its start
  FdPollGrp mPollGrp;
  SipStack mStack;
  std::vector<std::function<bool()>> mWork;
};

}  // namespace resip::test
