/*
 * Prints a fixed label, as the message holds no data.
 */
#include "stack/ShutdownMessage.hxx"

#include <ostream>

namespace resip {

std::ostream& ShutdownMessage::encode(std::ostream& str) const {
  return str << "ShutdownMessage";
}

}  // namespace resip
