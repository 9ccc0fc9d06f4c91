#pragma once

#include <iosfwd>

#include "rutil/Data.hxx"

namespace resip {

class TransactionUser;

// Base of everything that travels through the stack's queues: SIP messages,
// timers, transport notices, application messages. A message belongs to one
// queue or one thread at a time.
class Message {
 public:
  Message() = default;
  virtual ~Message() = default;

  // A copy of the same dynamic type; the caller owns it. Messages that are
  // never copied return null.
  virtual Message* clone() const = 0;
  // Full printed form.
  virtual std::ostream& encode(std::ostream& str) const = 0;
  // One-line form for logs.
  virtual std::ostream& encodeBrief(std::ostream& str) const = 0;
  Data brief() const;

  // The transaction user the message is for or came from; not owned, null
  // when none.
  TransactionUser* getTransactionUser() const { return mTu; }
  void setTransactionUser(TransactionUser* tu) { mTu = tu; }

 protected:
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

 private:
  TransactionUser* mTu = nullptr;
};

std::ostream& operator<<(std::ostream& os, const Message& msg);

}  // namespace resip
