#pragma once

#include <iosfwd>

#include "dum/DumCommand.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class DialogUsageManager;

// The completion of a stack request about one transport: the stack posts it
// to the dialog usage manager it names once the request has run, and the
// manager executes it on its own thread. It does nothing itself; the asker's
// subclass carries the reaction.
class TransportKeyCmd : public DumCommandAdapter {
 public:
  TransportKey getTransportKey() const { return mKey; }

  void executeCommand() override {}
  std::ostream& encode(std::ostream& str) const override { return str; }

 protected:
  // dum (not owned) outlives the command.
  TransportKeyCmd(DialogUsageManager& dum, TransportKey key);

 private:
  TransportKey mKey;
};

}  // namespace resip
