#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "stack/BaseSecurity.hxx"
#include "stack/TcpBaseTransport.hxx"

namespace resip {

// SIP over TLS (RFC 3261 section 26.2). Accepted connections present the
// certificate of the transport's domain; connections this side opens check
// the server (see TlsConnection). Stack thread, except construction.
class TlsTransport : public TcpBaseTransport {
 public:
  // security is not owned and outlives the transport; its material for
  // sipDomain must be in place. Throws Transport::Exception when the port
  // cannot be used and BaseSecurity::Exception when the domain's certificate
  // and key do not fit.
  TlsTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
               const Data& interfaceName, BaseSecurity& security, const Data& sipDomain,
               BaseSecurity::SSLType sslType = BaseSecurity::SSLv23, unsigned transportFlags = 0);

  TransportType transport() const override { return TLS; }

 protected:
  std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd, bool server) override;

 private:
  BaseSecurity& mSecurity;
  SSL_CTX* mServerCtx;  // owned by mSecurity
};

}  // namespace resip
