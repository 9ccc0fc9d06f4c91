#pragma once

// A dialog usage manager on a real stack with its own stack thread, driven
// by the test's thread (which owns the manager), and small handler
// recorders for the tests.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dum/DialogUsageManager.hxx"
#include "dum/DumShutdownHandler.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Logger.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/EventThreadInterruptor.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip::test {

class DumHarness : public DumShutdownHandler {
 public:
  static constexpr int kPatienceMs = 20000;

  // t1Ms: the transaction layer's T1 while the harness lives (short values
  // make time-outs fast; harnesses living at once keep the default).
  // security: the TLS material of the stack (null: no TLS).
  explicit DumHarness(uint32_t t1Ms = 500, std::unique_ptr<BaseSecurity> security = nullptr)
      : mSavedT1(TransactionTimer::T1),
        mSavedT4(TransactionTimer::T4),
        mInterruptor(mPollGrp),
        mStack(std::move(security), mPollGrp, &mInterruptor) {
    // The timers are process-wide and read by every stack thread: only a
    // harness that wants other values writes them (and restores them).
    mChangesTimers = TransactionTimer::T1 != t1Ms;
    if (mChangesTimers) {
      TransactionTimer::T1 = t1Ms;
      TransactionTimer::T4 = 4 * t1Ms;
    }
    // DUM_TEST_LOG=<level> shows the stack's log while a test runs.
    if (const char* level = std::getenv("DUM_TEST_LOG")) {
      stackLogLevel = std::atoi(level);
      setLogCallback(
          [](int32_t, std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    }
    mDum = std::make_unique<DialogUsageManager>(mStack);
    mThread = std::make_unique<EventStackThread>(mStack, mInterruptor, mPollGrp);
    mThread->run();
  }
  ~DumHarness() override {
    mThread->shutdown();
    mThread->join();
    mDum.reset();
    if (mChangesTimers) {
      TransactionTimer::T1 = mSavedT1;
      TransactionTimer::T4 = mSavedT4;
    }
  }

  DialogUsageManager& dum() { return *mDum; }
  SipStack& stack() { return mStack; }
  const std::shared_ptr<MasterProfile>& master() { return mDum->getMasterProfile(); }

  // A transport on 127.0.0.1 (port 0: any); returns its port.
  int addTransport(TransportType type, int port = 0) {
    Transport* transport = mStack.addTransport(type, port, V4, SipStack::StunDisabled, "127.0.0.1");
    return transport->port();
  }

  // Runs the manager on this thread until done() holds or ms have passed
  // (the default bound is generous: sanitizers on a loaded machine are slow).
  bool runUntil(const std::function<bool()>& done, int ms = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      mDum->process(10);
    }
    return true;
  }
  // Runs several managers in turn until done() holds or ms have passed.
  static bool runAll(const std::vector<DumHarness*>& harnesses, const std::function<bool()>& done,
                     int ms = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      for (DumHarness* harness : harnesses) {
        harness->mDum->process(harnesses.size() > 1 ? 2 : 10);
      }
    }
    return true;
  }
  // Runs the manager for ms.
  void runFor(int ms) {
    runUntil([] { return false; }, ms);
  }

  void onDumCanBeDeleted() override { mCanBeDeleted = true; }
  bool canBeDeleted() const { return mCanBeDeleted; }

  // An account profile on the master profile.
  std::shared_ptr<UserProfile> makeProfile(const std::string& from) {
    auto profile = std::make_shared<UserProfile>(mDum->getMasterProfile());
    profile->setDefaultFrom(NameAddr(Data(from)));
    return profile;
  }

 private:
  uint32_t mSavedT1;
  uint32_t mSavedT4;
  bool mChangesTimers = false;
  FdPollGrp mPollGrp;
  EventThreadInterruptor mInterruptor;
  SipStack mStack;
  std::unique_ptr<DialogUsageManager> mDum;
  std::unique_ptr<EventStackThread> mThread;
  bool mCanBeDeleted = false;
};

}  // namespace resip::test
