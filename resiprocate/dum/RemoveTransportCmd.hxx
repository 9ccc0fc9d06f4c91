#pragma once

#include "dum/TransportKeyCmd.hxx"

namespace resip {

// Completes SipStack::removeTransport once the transport object is gone.
class RemoveTransportCmd : public TransportKeyCmd {
 public:
  RemoveTransportCmd(DialogUsageManager& dum, TransportKey key) : TransportKeyCmd(dum, key) {}
};

}  // namespace resip
