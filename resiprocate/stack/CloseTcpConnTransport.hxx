#pragma once

#include <iosfwd>

#include "stack/TransportControlRequest.hxx"

namespace resip {

// Asks the stack thread to close every connection of one transport.
class CloseTcpConnTransport : public TransportControlRequest {
 public:
  CloseTcpConnTransport(TransportKey key, std::unique_ptr<Message> completion)
      : TransportControlRequest(key, std::move(completion)) {}

  std::ostream& encode(std::ostream& str) const override;
};

}  // namespace resip
