#pragma once

#include "rutil/FdPollGrp.hxx"
#include "rutil/ThreadIf.hxx"
#include "stack/EventThreadInterruptor.hxx"

namespace resip {

class SipStack;

// The SIP stack's one thread: waits on the poll group (at most 10 s, or until
// the stack's next timer) and runs the stack's processing. The stack, the
// interruptor and the poll group are not owned and outlive the thread.
class EventStackThread : public ThreadIf {
 public:
  static constexpr uint32_t kMaxWaitMs = 10000;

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
