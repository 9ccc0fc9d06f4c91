#include "stack/EventStackThread.hxx"

#include <algorithm>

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
  while (!isShutdown()) {
    mStack.processTimers();
    const uint32_t waitMs = std::min(mStack.getTimeTillNextProcessMS(), kMaxWaitMs);
    mPollGrp.waitAndProcess(static_cast<int>(waitMs));
  }
}

}  // namespace resip
