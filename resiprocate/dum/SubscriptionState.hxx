#pragma once

#include "rutil/Data.hxx"

namespace resip {

// Subscription-State values (RFC 6665 section 8.2.3).
enum SubscriptionState { Active, Pending, Terminated };

// Termination reasons (RFC 6665 section 4.2.2).
enum TerminateReason { Deactivated, Probation, Rejected, Timeout, Giveup, NoResource, Invariant };

const Data& getSubscriptionStateString(SubscriptionState state);
const Data& getTerminateReasonString(TerminateReason reason);

}  // namespace resip
