/*
 * Prints the keep-alive command as a label followed by its destination.
 */
#include "stack/SendKeepAliveCmd.hxx"

#include <ostream>

namespace resip {

std::ostream& SendKeepAliveCmd::encode(std::ostream& str) const {
  return str << "SendKeepAliveCmd: " << mDestination;
}

}  // namespace resip
