#pragma once

#include "rutil/FdPollGrp.hxx"
#include "rutil/ThreadIf.hxx"
#include "stack/EventThreadInterruptor.hxx"

namespace resip {

class SipStack;

// The SIP stack's one thread: waits on the poll group until the stack's next
// timer is due or the interruptor wakes it, and runs the stack's processing.
// An idle stack thus sleeps for as long as nothing is due: every path that
// queues work or adds a timer from another thread wakes it. The one wake-up
// of its own comes after a busy spell, to give back the message memory the
// thread keeps (RecycledBlocks::releaseWhenIdle). The stack, the
// interruptor and the poll group are not owned and outlive the thread.
class EventStackThread : public ThreadIf {
 public:
  EventStackThread(SipStack& stack, EventThreadInterruptor& interruptor, FdPollGrp& pollGrp);
  ~EventStackThread() override;

  // Any thread: ends the loop and wakes it.
  void shutdown() override;

 protected:
  void thread() override;

 private:
  SipStack& mStack;
  EventThreadInterruptor& mInterruptor;
  FdPollGrp& mPollGrp;
};

}  // namespace resip
