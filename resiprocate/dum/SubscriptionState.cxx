/*
 * Maps the subscription enums to their wire tokens for Subscription-State headers, handing out
 * references to static strings that stay valid for the whole run.
 */
#include "dum/SubscriptionState.hxx"

namespace resip {

const Data& getSubscriptionStateString(SubscriptionState state) {
  static const Data kActive("active");
  static const Data kPending("pending");
  static const Data kTerminated("terminated");
  switch (state) {
    case Active:
      return kActive;
    case Pending:
      return kPending;
    case Terminated:
      return kTerminated;
  }
  return kTerminated;
}

const Data& getTerminateReasonString(TerminateReason reason) {
  static const Data kNames[] = {"deactivated", "probation",  "rejected", "timeout",
                                "giveup",      "noresource", "invariant"};
  // The enum value is the array index, so kNames must keep the order of TerminateReason.
  return kNames[reason];
}

}  // namespace resip
