#pragma once

#include "rutil/Data.hxx"
#include "stack/Message.hxx"

namespace resip {

class SipMessage;

// A message the transaction layer dispatches: it names the transaction it
// belongs to (empty for notices that belong to none).
class TransactionMessage : public Message {
 public:
  virtual const Data& getTransactionId() const = 0;
  virtual bool isClientTransaction() const = 0;
  // This as a SIP message, or null: the stack thread asks it of every
  // message it takes, at less than a dynamic_cast's cost.
  virtual SipMessage* asSipMessage() { return nullptr; }
  virtual const SipMessage* asSipMessage() const { return nullptr; }
};

}  // namespace resip
