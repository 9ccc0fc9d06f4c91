/*
 * Prints the request as its name and the transport's key.
 */
#include "stack/RemoveTransport.hxx"

#include <ostream>

namespace resip {

std::ostream& RemoveTransport::encode(std::ostream& str) const {
  return str << "RemoveTransport: key=" << getTransportKey();
}

}  // namespace resip
