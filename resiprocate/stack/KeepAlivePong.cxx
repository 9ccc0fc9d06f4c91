/*
 * Prints a pong as its name followed by its flow.
 */
#include "stack/KeepAlivePong.hxx"

#include <ostream>

namespace resip {

std::ostream& KeepAlivePong::encode(std::ostream& str) const {
  return str << "KeepAlivePong " << mFlow;
}

}  // namespace resip
