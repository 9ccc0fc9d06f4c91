#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// Tells the transaction users that a stream connection (flow) has ended, so
// that what relied on it (a registration's flow, a dialog's route) can react.
class ConnectionTerminated : public TransactionMessage {
 public:
  explicit ConnectionTerminated(const Tuple& flow) : mFlow(flow) {}

  const Tuple& getFlow() const { return mFlow; }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return false; }
  Message* clone() const override { return new ConnectionTerminated(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Tuple mFlow;
};

}  // namespace resip
