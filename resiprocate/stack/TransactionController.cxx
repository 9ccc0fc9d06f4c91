#include "stack/TransactionController.hxx"

#include <algorithm>

#include "stack/CloseAllTcpTlsConn.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionState.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

TransactionController::TransactionController(TuSelector& tuSelector,
                                             AsyncProcessHandler* interruptor)
    : mTuSelector(tuSelector), mStateMacFifo(interruptor), mTimers(mStateMacFifo) {}

TransactionController::~TransactionController() = default;

void TransactionController::send(std::unique_ptr<SipMessage> msg) {
  msg->setFromTU();
  mStateMacFifo.add(std::move(msg));
}

void TransactionController::closeAllTcpTlsConn() {
  mStateMacFifo.add(std::make_unique<CloseAllTcpTlsConn>());
}

void TransactionController::process() {
  mTransportSelector.process();
  mTimers.process();
  for (size_t i = 0; i < kMaxMessagesPerPass; ++i) {
    std::unique_ptr<TransactionMessage> msg = mStateMacFifo.getNext(0);
    if (!msg) {
      break;
    }
    TransactionState::process(*this, std::move(msg));
  }
  mTransportSelector.process();
}

uint32_t TransactionController::getTimeTillNextProcessMS() const {
  if (mStateMacFifo.messageAvailable() || mTransportSelector.hasDataToSend()) {
    return 0;
  }
  return mTimers.msTillNextTimer();
}

}  // namespace resip
