/*
 * Delivers due timers: transaction timers go straight into the controller, while delayed posts are
 * moved into the selector's queue.
 */
#include "stack/TimerQueue.hxx"

#include "stack/TransactionController.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

void TransactionTimerQueue::processTimer(TransactionTimer& timer) {
  mController.fireTimer(timer);
}

void TuSelectorTimerQueue::processTimer(std::unique_ptr<Message>& msg) {
  mSelector.add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
}

}  // namespace resip
