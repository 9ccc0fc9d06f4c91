#pragma once

#include "rutil/Data.hxx"

namespace resip {

// Transport protocols in the numbering the stack and its users share
// (TLS 1, TCP 2, UDP 3).
enum TransportType {
  UNKNOWN_TRANSPORT = 0,
  TLS = 1,
  TCP = 2,
  UDP = 3,
  SCTP = 4,
  DCCP = 5,
  DTLS = 6,
  WS = 7,
  WSS = 8,
  MAX_TRANSPORT = 9
};

enum IpVersion { V4 = 0, V6 = 1 };

// "UDP", "TCP", ...; "UNKNOWN_TRANSPORT" for anything else.
const Data& toData(TransportType type);
// Lower-case name, as in a transport URI parameter.
const Data& toDataLower(TransportType type);
// Case-insensitive; UNKNOWN_TRANSPORT for an unknown name.
TransportType toTransportType(const Data& transportName);

// Stream transports: no retransmission of requests by timer (RFC 3261 17.1.1.2).
bool isReliable(TransportType type);
bool isSecure(TransportType type);

}  // namespace resip
