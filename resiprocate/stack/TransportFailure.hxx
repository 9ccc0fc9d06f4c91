#pragma once

#include <iosfwd>

#include "rutil/Data.hxx"
#include "stack/TransactionMessage.hxx"

namespace resip {

// Tells a transaction that its message could not be sent. Raised by a
// transport on the stack thread, dispatched to the transaction by its id.
class TransportFailure : public TransactionMessage {
 public:
  enum FailureReason {
    None = 0,
    Failure = 1,
    TransportNoExistConn = 2,  // also: the source address could not be bound
    TransportNoSocket = 3,
    TransportBadConnect = 4,
    TransportShutdown = 5,
    ConnectionUnknown = 6,
    ConnectionException = 7,
    NoTransport = 8,
    NoRoute = 9,
    CertNameMismatch = 10,
    CertValidationFailure = 11
  };

  TransportFailure(const Data& transactionId, FailureReason reason, int subCode = 0);

  const Data& getTransactionId() const override { return mTransactionId; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return new TransportFailure(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

  FailureReason getFailureReason() const { return mFailureReason; }
  // The errno or library error behind the failure; 0 when none.
  int getFailureSubCode() const { return mFailureSubCode; }

 private:
  Data mTransactionId;
  FailureReason mFailureReason;
  int mFailureSubCode;
};

}  // namespace resip
