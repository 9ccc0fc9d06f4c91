/*
 * Prints a dialog timer as one line of text for both the full and the brief form, and computes how
 * long to wait before refreshing something that expires.
 */
#include "dum/DumTimeout.hxx"

#include <algorithm>
#include <ostream>

namespace resip {

namespace {

const char* typeName(DumTimeout::Type type) {
  switch (type) {
    case DumTimeout::Registration:
      return "Registration";
    case DumTimeout::RegistrationRetry:
      return "RegistrationRetry";
    case DumTimeout::Subscription:
      return "Subscription";
    case DumTimeout::WaitForNotify:
      return "WaitForNotify";
    case DumTimeout::WaitForFinalNotify:
      return "WaitForFinalNotify";
    case DumTimeout::SubscriptionRetry:
      return "SubscriptionRetry";
    case DumTimeout::ServerSubscriptionExpiry:
      return "ServerSubscriptionExpiry";
    case DumTimeout::Publication:
      return "Publication";
    case DumTimeout::PublicationRetry:
      return "PublicationRetry";
    case DumTimeout::Retransmit200:
      return "Retransmit200";
    case DumTimeout::Retransmit1xxRel:
      return "Retransmit1xxRel";
    case DumTimeout::CanDiscardAck:
      return "CanDiscardAck";
    case DumTimeout::StaleCall:
      return "StaleCall";
    case DumTimeout::StaleReInvite:
      return "StaleReInvite";
    case DumTimeout::Glare:
      return "Glare";
    case DumTimeout::SessionRefresh:
      return "SessionRefresh";
    case DumTimeout::SessionExpiration:
      return "SessionExpiration";
    case DumTimeout::Cancelled:
      return "Cancelled";
    case DumTimeout::WaitingForForked2xx:
      return "WaitingForForked2xx";
  }
  // Reached only by a value outside the enum; with no default label, compilers can warn when a new
  // enumerator lacks a case.
  return "Unknown";
}

}  // namespace

std::ostream& DumTimeout::encode(std::ostream& str) const {
  return str << "DumTimeout " << typeName(mType) << " target=" << mTarget << " seq=" << mSeq
             << " duration=" << mDurationMs << "ms";
}

uint64_t refreshDelayMs(uint32_t expires) {
  // Widened before multiplying, since a 32-bit product would wrap above 4294967 seconds.
  const uint64_t whole = uint64_t(expires) * 1000;
  // The later of the two wins, and they meet at 600 seconds: 3600 gives 3540000 ms (a minute
  // early), 300 gives 270000 ms (90%). The zero branch keeps the unsigned subtraction from
  // wrapping below one minute.
  return std::max<uint64_t>(whole * 9 / 10, whole > 60000 ? whole - 60000 : 0);
}

}  // namespace resip
