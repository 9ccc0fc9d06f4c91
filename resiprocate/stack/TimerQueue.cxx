#include "stack/TimerQueue.hxx"

#include "stack/TimerMessage.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

void TransactionTimerQueue::processTimer(TransactionTimer& timer) {
  mFifo.add(
      std::make_unique<TimerMessage>(timer, TransactionTimer::isClientTimer(timer.getType())));
}

void TuSelectorTimerQueue::processTimer(std::unique_ptr<Message>& msg) {
  mSelector.add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
}

}  // namespace resip
