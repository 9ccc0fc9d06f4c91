/*
 * Writes the notice as its type name followed by the flow.
 */
#include "stack/ConnectionTerminated.hxx"

#include <ostream>

namespace resip {

std::ostream& ConnectionTerminated::encode(std::ostream& str) const {
  return str << "ConnectionTerminated " << mFlow;
}

}  // namespace resip
