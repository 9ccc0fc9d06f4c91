/*
 * Holds the default timer intervals in milliseconds, shared by the whole process, and the helpers
 * that name a timer, tell its side and print it.
 */
#include "stack/TransactionTimer.hxx"

#include <ostream>

namespace resip {

std::atomic<uint32_t> TransactionTimer::T1 = 500;
std::atomic<uint32_t> TransactionTimer::T2 = 4000;
std::atomic<uint32_t> TransactionTimer::T4 = 5000;
std::atomic<uint32_t> TransactionTimer::TD = 32000;

const char* TransactionTimer::toText(Type type) {
  switch (type) {
    case TimerA:
      return "TimerA";
    case TimerB:
      return "TimerB";
    case TimerD:
      return "TimerD";
    case TimerE1:
      return "TimerE1";
    case TimerE2:
      return "TimerE2";
    case TimerF:
      return "TimerF";
    case TimerG:
      return "TimerG";
    case TimerH:
      return "TimerH";
    case TimerI:
      return "TimerI";
    case TimerJ:
      return "TimerJ";
    case TimerK:
      return "TimerK";
    case TimerL:
      return "TimerL";
    case TimerM:
      return "TimerM";
    case TimerTrying:
      return "TimerTrying";
    case TimerTu:
      return "TimerTu";
  }
  // Reached only by a value outside the enum. The switch has no default label, so compilers can
  // warn when a new enumerator gets no text here.
  return "Timer?";
}

bool TransactionTimer::isClientTimer(Type type) {
  switch (type) {
    case TimerA:
    case TimerB:
    case TimerD:
    case TimerE1:
    case TimerE2:
    case TimerF:
    case TimerK:
    case TimerM:
      return true;
    // TimerG, H, I, J and L, TimerTrying and TimerTu end up here. A new client timer must be
    // listed above, or it counts as a server one.
    default:
      return false;
  }
}

std::ostream& operator<<(std::ostream& os, const TransactionTimer& timer) {
  return os << TransactionTimer::toText(timer.getType()) << " tid=" << timer.getTransactionId()
            << " ms=" << timer.getDuration();
}

}  // namespace resip
