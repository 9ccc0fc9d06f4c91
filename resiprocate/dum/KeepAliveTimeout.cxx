/*
 * Prints a keep-alive timer as its kind, its flow and its association id.
 */
#include "dum/KeepAliveTimeout.hxx"

#include <ostream>

namespace resip {

std::ostream& KeepAliveTimeout::encode(std::ostream& str) const {
  return str << "KeepAliveTimeout " << (mType == Ping ? "ping " : "pong wait ") << mTarget
             << " id=" << mId;
}

}  // namespace resip
