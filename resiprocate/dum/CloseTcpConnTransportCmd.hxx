#pragma once

#include "dum/TransportKeyCmd.hxx"

namespace resip {

// Completes SipStack::closeTcpConnTransport once the transport's connections
// are closed (also when no transport has the key).
class CloseTcpConnTransportCmd : public TransportKeyCmd {
 public:
  CloseTcpConnTransportCmd(DialogUsageManager& dum, TransportKey key) : TransportKeyCmd(dum, key) {}
};

}  // namespace resip
