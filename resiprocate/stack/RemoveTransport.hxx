#pragma once

#include <iosfwd>
#include <memory>

#include "stack/Message.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// Asks the stack thread to remove a transport. The transport leaves the
// selector at once and is deleted on the selector's next pass; then the
// completion (when given) goes to the transaction user it names. Belongs to
// no transaction; never copied.
class RemoveTransport : public TransactionMessage {
 public:
  // completion may be null; its transaction user says where it goes.
  RemoveTransport(TransportKey key, std::unique_ptr<Message> completion)
      : mKey(key), mCompletion(std::move(completion)) {}

  TransportKey getTransportKey() const { return mKey; }
  // Hands the completion over; null when there is none (or it was taken).
  std::unique_ptr<Message> takeCompletion() { return std::move(mCompletion); }

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return nullptr; }
  // "RemoveTransport: key=52"
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  TransportKey mKey;
  std::unique_ptr<Message> mCompletion;
};

}  // namespace resip
