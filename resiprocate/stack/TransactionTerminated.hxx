#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"

namespace resip {

// Tells a transaction user that registered for it that one of its
// transactions has ended.
class TransactionTerminated : public TransactionMessage {
 public:
  TransactionTerminated(const Data& transactionId, bool isClient, TransactionUser* tu)
      : mTransactionId(transactionId), mIsClient(isClient) {
    setTransactionUser(tu);
  }

  const Data& getTransactionId() const override { return mTransactionId; }
  bool isClientTransaction() const override { return mIsClient; }
  Message* clone() const override { return new TransactionTerminated(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Data mTransactionId;
  bool mIsClient;
};

}  // namespace resip
