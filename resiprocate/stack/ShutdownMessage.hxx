#pragma once

#include <iosfwd>

#include "stack/Message.hxx"

namespace resip {

// Tells every transaction user that the stack has finished its shutdown:
// the transactions have ended and nothing more will come from the stack.
class ShutdownMessage : public Message {
 public:
  ShutdownMessage() = default;

  Message* clone() const override { return new ShutdownMessage(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }
};

}  // namespace resip
