#pragma once

#include "rutil/Data.hxx"
#include "stack/Message.hxx"

namespace resip {

// A message the transaction layer dispatches: it names the transaction it
// belongs to (empty for notices that belong to none).
class TransactionMessage : public Message {
 public:
  virtual const Data& getTransactionId() const = 0;
  virtual bool isClientTransaction() const = 0;
};

}  // namespace resip
