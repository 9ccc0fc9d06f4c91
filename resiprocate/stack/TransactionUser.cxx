/*
 * Sets up a transaction user's queue and registration flags and puts messages on that queue.
 * Posting is split from waking, so that a batch of messages costs the reader one wake-up.
 */
#include "stack/TransactionUser.hxx"

#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

TransactionUser::TransactionUser(TransactionTermination t, ConnectionTermination c,
                                 KeepAlivePongs k)
    : mFifo(0, 0),
      mRegisteredForTransactionTermination(t == RegisterForTransactionTermination),
      mRegisteredForConnectionTermination(c == RegisterForConnectionTermination),
      mRegisteredForKeepAlivePongs(k == RegisterForKeepAlivePongs) {}

bool TransactionUser::post(std::unique_ptr<Message> msg) {
  if (!postWithoutWaking(std::move(msg))) {
    return false;
  }
  wake();
  return true;
}

bool TransactionUser::postWithoutWaking(std::unique_ptr<Message> msg) {
  // This function owns msg, so a refused message is destroyed by the time it returns and the
  // caller cannot try it again.
  if (!mFifo.addWithoutWaking(std::move(msg), TimeLimitFifo<Message>::InternalElement)) {
    WarningLog(<< "Transaction user " << name() << " refused a message");
    return false;
  }
  return true;
}

bool TransactionUser::isForMe(const SipMessage& /*msg*/) const {
  return true;
}

}  // namespace resip
