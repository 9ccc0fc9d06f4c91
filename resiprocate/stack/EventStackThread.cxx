#include "stack/EventStackThread.hxx"

#include <exception>

#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"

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
    try {
      mStack.processTimers();
      mPollGrp.waitAndProcess(pollWaitMs(mStack.getTimeTillNextProcessMS()));
    } catch (const BaseException& e) {
      // The stack thread outlives any one failure; the loop goes on.
      ErrLog(<< "Stack thread caught: " << e);
    } catch (const std::exception& e) {
      ErrLog(<< "Stack thread caught: " << e.what());
    }
  }
}

}  // namespace resip
