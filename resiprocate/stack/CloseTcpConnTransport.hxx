#pragma once

#include <iosfwd>
#include <memory>

#include "stack/Message.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// Asks the stack thread to close every connection of one transport; the
// completion (when given) then goes to the transaction user it names, also
// when no transport has the key. Belongs to no transaction; never copied.
class CloseTcpConnTransport : public TransactionMessage {
 public:
  CloseTcpConnTransport(TransportKey key, std::unique_ptr<Message> completion)
      : mKey(key), mCompletion(std::move(completion)) {}

  TransportKey getTransportKey() const { return mKey; }
  std::unique_ptr<Message> takeCompletion() { return std::move(mCompletion); }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  TransportKey mKey;
  std::unique_ptr<Message> mCompletion;
};

}  // namespace resip
