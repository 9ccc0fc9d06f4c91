#pragma once

#include <iosfwd>

#include "stack/TransactionMessage.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip {

// A transaction timer that fell due, on its way through the state-machine
// queue to its transaction.
class TimerMessage : public TransactionMessage {
 public:
  TimerMessage(const TransactionTimer& timer, bool isClient) : mTimer(timer), mIsClient(isClient) {}

  TransactionTimer::Type getType() const { return mTimer.getType(); }
  uint32_t getDuration() const { return mTimer.getDuration(); }

  const Data& getTransactionId() const override { return mTimer.getTransactionId(); }
  bool isClientTransaction() const override { return mIsClient; }
  Message* clone() const override { return new TimerMessage(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  TransactionTimer mTimer;
  bool mIsClient;
};

}  // namespace resip
