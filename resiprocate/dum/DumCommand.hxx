#pragma once

#include <iosfwd>

#include "stack/ApplicationMessage.hxx"

namespace resip {

// Work for the thread that runs the dialog usage manager. Any thread builds a
// command and posts it to the manager's queue (TransactionUser::post, or
// SipStack::postMS with a delay); the manager runs executeCommand once, on
// its own thread, in queue order with SIP messages and timers, and then
// deletes the command.
//
// A command posted with a delay travels as the copy its clone makes, so such
// commands implement clone; commands only ever posted at once may return null.
class DumCommand : public ApplicationMessage {
 public:
  // Runs on the dialog usage manager's thread.
  virtual void executeCommand() = 0;
};

// A command that needs no printed form of its own: its one-line form is its
// full form, and it is never copied unless it overrides clone.
class DumCommandAdapter : public DumCommand {
 public:
  Message* clone() const override { return nullptr; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }
};

}  // namespace resip
