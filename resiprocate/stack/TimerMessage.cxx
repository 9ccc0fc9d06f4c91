/*
 * Gives a timer message its log text, shared by encodeBrief.
 */
#include "stack/TimerMessage.hxx"

#include <ostream>

namespace resip {

std::ostream& TimerMessage::encode(std::ostream& str) const {
  return str << "TimerMessage " << mTimer;
}

}  // namespace resip
