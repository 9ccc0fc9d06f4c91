/*
 * Serves one transport from a thread of its own: each pass runs the transport's processing, then
 * waits on a private poll group until a socket is ready, a deadline falls due or the interruptor
 * fires.
 */
#include "stack/TransportThread.hxx"

#include <algorithm>
#include <chrono>

#include "rutil/RecycledBlocks.hxx"
#include "stack/Transport.hxx"

namespace resip {

TransportThread::TransportThread(Transport& transport) : mTransport(transport) {
  mTransport.setSendInterruptor(&mInterruptor);
}

TransportThread::~TransportThread() {
  shutdown();
  // Joining here keeps mPollGrp and mInterruptor alive until thread() has returned.
  join();
  mTransport.setSendInterruptor(nullptr);
}

void TransportThread::shutdown() {
  ThreadIf::shutdown();
  mInterruptor.interrupt();
}

void TransportThread::thread() {
  mTransport.setPollGrp(&mPollGrp);
  runPassesUntilShutdown("Transport thread", [this] {
    mTransport.process();
    const uint32_t releaseDueMs = RecycledBlocks::releaseWhenIdle(std::chrono::steady_clock::now());
    mPollGrp.waitAndProcess(
        pollWaitMs(std::min(mTransport.getTimeTillNextProcessMS(), releaseDueMs)));
  });
  // The sockets leave this thread's poll group before it goes.
  mTransport.setPollGrp(nullptr);
}

}  // namespace resip
