#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// Asks the stack thread to send a keep-alive ping (RFC 5626 section 4.4.1)
// to a destination: over the existing connection (flow) of a stream
// transport, never a new one; a datagram to the address over UDP. Belongs to
// no transaction.
class SendKeepAliveCmd : public TransactionMessage {
 public:
  explicit SendKeepAliveCmd(const Tuple& destination) : mDestination(destination) {}

  const Tuple& getDestination() const { return mDestination; }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return new SendKeepAliveCmd(*this); }
  // "SendKeepAliveCmd: [ V4 127.0.0.1:5060 TCP ... ]"
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Tuple mDestination;
};

}  // namespace resip
