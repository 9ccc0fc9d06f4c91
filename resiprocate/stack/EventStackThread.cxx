#include "stack/EventStackThread.hxx"

#include <algorithm>
#include <chrono>

#include "rutil/RecycledBlocks.hxx"
#include "stack/SipStack.hxx"

namespace resip {

EventStackThread::EventStackThread(SipStack& stack, EventThreadInterruptor& interruptor,
                                   FdPollGrp& pollGrp)
    : mStack(stack), mInterruptor(interruptor), mPollGrp(pollGrp) {}

EventStackThread::~EventStackThread() {
  shutdown();
  join();
}

void EventStackThread::shutdown() {
  ThreadIf::shutdown();
  mInterruptor.interrupt();
}

void EventStackThread::thread() {
  runPassesUntilShutdown("Stack thread", [this] {
    mStack.processTimers();
    const uint32_t releaseDueMs = RecycledBlocks::releaseWhenIdle(std::chrono::steady_clock::now());
    mPollGrp.waitAndProcess(pollWaitMs(std::min(mStack.getTimeTillNextProcessMS(), releaseDueMs)));
  });
  // What the TU handed down before the shutdown (a last final response, a
  // BYE) still goes out: one pass that waits for nothing.
  mStack.processTimers();
  mPollGrp.waitAndProcess(0);
}

}  // namespace resip
