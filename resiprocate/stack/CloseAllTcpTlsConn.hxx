#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"

namespace resip {

// Asks the stack thread to close every connection of every TCP-based
// transport (after a network change). Belongs to no transaction.
class CloseAllTcpTlsConn : public TransactionMessage {
 public:
  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }
};

}  // namespace resip
