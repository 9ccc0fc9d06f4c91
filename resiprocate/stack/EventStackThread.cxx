#include "stack/EventStackThread.hxx"

#include <algorithm>
#include <exception>
#include <limits>

#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"

#include "stack/SipStack.hxx"

namespace resip {

namespace {

// "Nothing due" is the largest wait the poll takes (about 24 days).
int waitMsFor(uint32_t msTillNextProcess) {
  return static_cast<int>(std::min<uint32_t>(msTillNextProcess, std::numeric_limits<int>::max()));
}

}  // namespace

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
      mPollGrp.waitAndProcess(waitMsFor(mStack.getTimeTillNextProcessMS()));
    } catch (const BaseException& e) {
      // The stack thread outlives any one failure; the loop goes on.
      ErrLog(<< "Stack thread caught: " << e);
    } catch (const std::exception& e) {
      ErrLog(<< "Stack thread caught: " << e.what());
    }
  }
}

}  // namespace resip
