#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// Tells the transaction users that a UDP transport's socket keeps failing
// with the same error and cannot recover by itself; the user agent rebuilds
// its transports.
class ConnectionCorrupted : public TransactionMessage {
 public:
  explicit ConnectionCorrupted(TransportKey transportKey) : mTransportKey(transportKey) {}

  TransportKey getTransportKey() const { return mTransportKey; }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return false; }
  Message* clone() const override { return new ConnectionCorrupted(mTransportKey); }
  // "ConnectionCorrupted key:5"
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  TransportKey mTransportKey;
};

}  // namespace resip
