/*
 * Converts transport types to names and back through two static tables indexed by the enum value,
 * and sorts the types into reliable and secure ones.
 */
#include "stack/TransportType.hxx"

#include <array>

namespace resip {

namespace {

// Entries stand in enum order, so a new type needs its name at the same position in both tables.
const std::array<Data, MAX_TRANSPORT + 1>& upperNames() {
  static const std::array<Data, MAX_TRANSPORT + 1> names = {
      "UNKNOWN_TRANSPORT", "TLS", "TCP", "UDP", "SCTP", "DCCP", "DTLS", "WS", "WSS",
      "UNKNOWN_TRANSPORT"};
  return names;
}

const std::array<Data, MAX_TRANSPORT + 1>& lowerNames() {
  static const std::array<Data, MAX_TRANSPORT + 1> names = {
      "unknown_transport", "tls", "tcp", "udp", "sctp", "dccp", "dtls", "ws", "wss",
      "unknown_transport"};
  return names;
}

size_t indexOf(TransportType type) {
  // Values outside 1 to 8 share slot 0, which keeps the lookup inside the array: MAX_TRANSPORT (9)
  // reads as unknown.
  return (type > UNKNOWN_TRANSPORT && type < MAX_TRANSPORT) ? static_cast<size_t>(type) : 0;
}

}  // namespace

const Data& toData(TransportType type) {
  return upperNames()[indexOf(type)];
}

const Data& toDataLower(TransportType type) {
  return lowerNames()[indexOf(type)];
}

TransportType toTransportType(const Data& transportName) {
  Data upper(transportName);
  upper.uppercase();
  for (int type = TLS; type < MAX_TRANSPORT; ++type) {
    if (upper == upperNames()[static_cast<size_t>(type)]) {
      return static_cast<TransportType>(type);
    }
  }
  return UNKNOWN_TRANSPORT;
}

bool isReliable(TransportType type) {
  switch (type) {
    case TLS:
    case TCP:
    case SCTP:
    case WS:
    case WSS:
      return true;
    default:
      return false;
  }
}

bool isSecure(TransportType type) {
  return type == TLS || type == DTLS || type == WSS;
}

}  // namespace resip
