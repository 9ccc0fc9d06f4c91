#pragma once

#include <memory>

#include "stack/TcpBaseTransport.hxx"

namespace resip {

// SIP over TCP (RFC 3261 section 18). Stack thread, except construction.
class TcpTransport : public TcpBaseTransport {
 public:
  // Throws Transport::Exception when the listening port cannot be used.
  TcpTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
               const Data& interfaceName, unsigned transportFlags = 0);

  TransportType transport() const override { return TCP; }

 protected:
  std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd, bool server) override;
};

}  // namespace resip
