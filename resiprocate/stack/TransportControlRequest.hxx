#pragma once

#include <memory>

#include "stack/Message.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class TuSelector;

// A request to the stack thread about one transport, named by its key, with an
// optional completion that goes to the transaction user it names once the
// request has run (also when no transport has the key). Belongs to no
// transaction; never copied.
class TransportControlRequest : public TransactionMessage {
 public:
  TransportKey getTransportKey() const { return mKey; }
  // Hands the completion to its transaction user; the request keeps none
  // afterwards. Nothing happens when there is none.
  void postResult(TuSelector& tuSelector);

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return nullptr; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 protected:
  // completion may be null; its transaction user says where it goes.
  TransportControlRequest(TransportKey key, std::unique_ptr<Message> completion)
      : mKey(key), mCompletion(std::move(completion)) {}

 private:
  TransportKey mKey;
  std::unique_ptr<Message> mCompletion;
};

}  // namespace resip
