#include "dum/DumTimeout.hxx"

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
  }
  return "Unknown";
}

}  // namespace

std::ostream& DumTimeout::encode(std::ostream& str) const {
  return str << "DumTimeout " << typeName(mType) << " target=" << mTarget << " seq=" << mSeq
             << " duration=" << mDurationMs << "ms";
}

}  // namespace resip
