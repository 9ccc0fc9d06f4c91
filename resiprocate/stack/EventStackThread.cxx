#include "stack/EventStackThread.hxx"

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
    mPollGrp.waitAndProcess(pollWaitMs(mStack.getTimeTillNextProcessMS()));
  });
}

}  // namespace resip
