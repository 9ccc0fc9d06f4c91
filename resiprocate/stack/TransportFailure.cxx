/*
 * Builds and prints the notice of a failed send. The reason prints as its enum number, so NoRoute
 * shows as reason=9.
 */
#include "stack/TransportFailure.hxx"

#include <ostream>

namespace resip {

TransportFailure::TransportFailure(const Data& transactionId, FailureReason reason, int subCode)
    : mTransactionId(transactionId), mFailureReason(reason), mFailureSubCode(subCode) {}

std::ostream& TransportFailure::encode(std::ostream& str) const {
  return str << "TransportFailure: " << mTransactionId << " reason=" << mFailureReason
             << " subCode=" << mFailureSubCode;
}

}  // namespace resip
