#include "stack/TimerQueue.hxx"

#include "stack/TimerMessage.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

// Fired on the stack thread, which takes the queue right after the timers.
void TransactionTimerQueue::processTimer(TransactionTimer& timer) {
  mFifo.addWithoutInterrupt(
      std::make_unique<TimerMessage>(timer, TransactionTimer::isClientTimer(timer.getType())));
}

void TuSelectorTimerQueue::processTimer(std::unique_ptr<Message>& msg) {
  mSelector.add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
}

}  // namespace resip
