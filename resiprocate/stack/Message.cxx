/*
 * Printing shared by the message classes, built on the encode and encodeBrief they supply.
 */
#include "stack/Message.hxx"

#include <ostream>
#include <sstream>

namespace resip {

Data Message::brief() const {
  std::ostringstream text;
  encodeBrief(text);
  return Data(text.str());
}

std::ostream& operator<<(std::ostream& os, const Message& msg) {
  return msg.encode(os);
}

}  // namespace resip
