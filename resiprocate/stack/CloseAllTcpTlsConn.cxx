/*
 * Prints a fixed label, as the class adds no fields.
 */
#include "stack/CloseAllTcpTlsConn.hxx"

#include <ostream>

namespace resip {

std::ostream& CloseAllTcpTlsConn::encode(std::ostream& str) const {
  return str << "CloseAllTcpTlsConn: ";
}

}  // namespace resip
