#pragma once

// A transaction user for tests, and a stack with its own thread around it.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stack/EventStackThread.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/TransactionUser.hxx"

namespace resip {
namespace test {

// The transport flags of cases that run once with transports the stack
// thread serves and once with transports on a thread of their own, and the
// names of those runs.
constexpr unsigned kServingThreads[] = {0u, RESIP_TRANSPORT_FLAG_OWNTHREAD};
inline std::string servingThreadName(const ::testing::TestParamInfo<unsigned>& info) {
  return info.param == 0 ? "StackThread" : "OwnThread";
}

// Its queue is read by the test thread.
class TestTu : public TransactionUser {
 public:
  TestTu() : TransactionUser(RegisterForTransactionTermination) {}
  // A TU with the given registrations (keep-alive pongs, connection ends).
  TestTu(TransactionTermination transactions, ConnectionTermination connections,
         KeepAlivePongs pongs)
      : TransactionUser(transactions, connections, pongs) {}
  const Data& name() const override {
    static const Data kName("TestTu");
    return kName;
  }
  // The stack thread asks whether a new request is for this TU; the next
  // such question takes stallMs first, as a busy stack thread would.
  void stallNextSelection(int stallMs) { mStallMs = stallMs; }
  bool isForMe(const SipMessage& /*msg*/) const override {
    if (const int ms = mStallMs.exchange(0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return true;
  }
  // The next message of type T within ms; other messages are skipped. Null
  // on time-out.
  template <class T = SipMessage>
  std::unique_ptr<T> next(int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      std::unique_ptr<Message> msg = mFifo.getNext(20);
      if (auto* wanted = dynamic_cast<T*>(msg.get())) {
        msg.release();
        return std::unique_ptr<T>(wanted);
      }
    }
    return nullptr;
  }
  std::unique_ptr<SipMessage> nextSip(int ms = 5000) { return next<SipMessage>(ms); }
  // The next queued message of type T, without waiting; messages of other
  // types before it are skipped. Null when there is none.
  template <class T = SipMessage>
  std::unique_ptr<T> take() {
    while (std::unique_ptr<Message> msg = mFifo.getNext(0)) {
      if (auto* wanted = dynamic_cast<T*>(msg.get())) {
        msg.release();
        return std::unique_ptr<T>(wanted);
      }
    }
    return nullptr;
  }

 private:
  mutable std::atomic<int> mStallMs{0};
};

// A stack on 127.0.0.1 with one transport of the given type and flags, its
// poll group, interruptor and thread, and a TestTu; T1 is t1Ms and T4 is
// 4 * T1 while it lives. nameServers: the DNS servers the stack asks (empty:
// the system's).
class StackHarness {
 public:
  StackHarness(TransportType type, uint32_t t1Ms,
               const std::vector<GenericIPAddress>& nameServers = {}, unsigned transportFlags = 0)
      : mInterruptor(mPollGrp), mStack(nullptr, mPollGrp, &mInterruptor, nameServers) {
    mSavedT1 = TransactionTimer::T1;
    mSavedT4 = TransactionTimer::T4;
    TransactionTimer::T1 = t1Ms;
    TransactionTimer::T4 = 4 * t1Ms;
    mStack.registerTransactionUser(mTu);
    mTransport = mStack.addTransport(type, 0, V4, SipStack::StunDisabled, "127.0.0.1", Data::Empty,
                                     Data::Empty, BaseSecurity::SSLv23, transportFlags);
    mThread = std::make_unique<EventStackThread>(mStack, mInterruptor, mPollGrp);
    mThread->run();
  }
  ~StackHarness() {
    mThread.reset();
    TransactionTimer::T1 = mSavedT1;
    TransactionTimer::T4 = mSavedT4;
  }

  FdPollGrp mPollGrp;
  EventThreadInterruptor mInterruptor;
  SipStack mStack;
  TestTu mTu;
  Transport* mTransport = nullptr;
  std::unique_ptr<EventStackThread> mThread;
  uint32_t mSavedT1 = 0;
  uint32_t mSavedT4 = 0;
};

}  // namespace test
}  // namespace resip
