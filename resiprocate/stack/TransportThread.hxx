#pragma once

#include "rutil/FdPollGrp.hxx"
#include "rutil/ThreadIf.hxx"
#include "stack/EventThreadInterruptor.hxx"

namespace resip {

class Transport;

// The thread of a transport that runs its own (RESIP_TRANSPORT_FLAG_OWNTHREAD):
// waits on a poll group of its own for the transport's sockets, its next
// deadline and the sends the stack thread queues, which wake it through the
// transport's send queue. The transport is not owned; it is served from run
// until join, and outlives the thread.
class TransportThread : public ThreadIf {
 public:
  explicit TransportThread(Transport& transport);
  ~TransportThread() override;
  TransportThread(const TransportThread&) = delete;
  TransportThread& operator=(const TransportThread&) = delete;

  // Any thread: ends the loop and wakes it.
  void shutdown() override;

 protected:
  void thread() override;

 private:
  Transport& mTransport;
  FdPollGrp mPollGrp;
  EventThreadInterruptor mInterruptor{mPollGrp};
};

}  // namespace resip
