/*
 * Prints a fixed label only, leaving out the transport key.
 */
#include "stack/CloseTcpConnTransport.hxx"

#include <ostream>

namespace resip {

std::ostream& CloseTcpConnTransport::encode(std::ostream& str) const {
  return str << "CloseTcpConnTransport: ";
}

}  // namespace resip
