#include "stack/TransportThread.hxx"

#include <exception>

#include "rutil/Logger.hxx"
#include "stack/Transport.hxx"

namespace resip {

TransportThread::TransportThread(Transport& transport) : mTransport(transport) {
  mTransport.setSendInterruptor(&mInterruptor);
}

TransportThread::~TransportThread() {
  shutdown();
  join();
  mTransport.setSendInterruptor(nullptr);
}

void TransportThread::shutdown() {
  ThreadIf::shutdown();
  mInterruptor.interrupt();
}

void TransportThread::thread() {
  mTransport.setPollGrp(&mPollGrp);
  while (!isShutdown()) {
    try {
      mTransport.process();
      mPollGrp.waitAndProcess(pollWaitMs(mTransport.getTimeTillNextProcessMS()));
    } catch (const BaseException& e) {
      // As the stack thread: the transport outlives any one failure.
      ErrLog(<< "Transport thread caught: " << e);
    } catch (const std::exception& e) {
      ErrLog(<< "Transport thread caught: " << e.what());
    }
  }
  // The sockets leave this thread's poll group before it goes.
  mTransport.setPollGrp(nullptr);
}

}  // namespace resip
