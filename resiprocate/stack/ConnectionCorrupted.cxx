/*
 * Prints the transport key, so the text tells which transport is meant.
 */
#include "stack/ConnectionCorrupted.hxx"

#include <ostream>

namespace resip {

std::ostream& ConnectionCorrupted::encode(std::ostream& str) const {
  return str << "ConnectionCorrupted key:" << mTransportKey;
}

}  // namespace resip
