#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// A keep-alive pong (a lone CRLF, RFC 5626 section 4.4.1) arrived on a flow
// for which this side had sent a ping.
class KeepAlivePong : public TransactionMessage {
 public:
  explicit KeepAlivePong(const Tuple& flow) : mFlow(flow) {}

  const Tuple& getFlow() const { return mFlow; }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return false; }
  Message* clone() const override { return new KeepAlivePong(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Tuple mFlow;
};

}  // namespace resip
