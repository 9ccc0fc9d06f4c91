#pragma once

#include <atomic>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Socket.hxx"

namespace resip {

// Wakes the stack thread out of its poll: an eventfd registered with the
// thread's FdPollGrp. Any thread may call handleProcessNotification (or
// interrupt); the poll group's thread drains the descriptor.
class EventThreadInterruptor : public AsyncProcessHandler, public FdPollItemIf {
 public:
  // pollGrp is not owned and must outlive the interruptor. Throws
  // std::system_error when the eventfd cannot be made.
  explicit EventThreadInterruptor(FdPollGrp& pollGrp);
  ~EventThreadInterruptor() override;
  EventThreadInterruptor(const EventThreadInterruptor&) = delete;
  EventThreadInterruptor& operator=(const EventThreadInterruptor&) = delete;

  // AsyncProcessHandler
  void handleProcessNotification() override { interrupt(); }
  void interrupt();

  // FdPollItemIf
  void processPollEvent(FdPollEventMask mask) override;

 private:
  FdPollGrp& mPollGrp;
  Socket mEventFd;
  // A wake-up is written and not yet read: further ones add nothing, since
  // the woken thread looks at every queue.
  std::atomic<bool> mPending{false};
  FdPollItemHandle mPollItemHandle;
};

}  // namespace resip
