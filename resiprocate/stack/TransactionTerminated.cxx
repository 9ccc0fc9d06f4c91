/*
 * Prints the end-of-transaction notice as its transaction id and the side, client or server, that
 * ended.
 */
#include "stack/TransactionTerminated.hxx"

#include <ostream>

namespace resip {

std::ostream& TransactionTerminated::encode(std::ostream& str) const {
  return str << "TransactionTerminated " << mTransactionId
             << (mIsClient ? " (client)" : " (server)");
}

}  // namespace resip
