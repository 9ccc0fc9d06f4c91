/*
 * Supplies the TLS part of a stream transport: it picks the OpenSSL context by connection
 * direction and wraps the socket in a TlsConnection.
 */
#include "stack/TlsTransport.hxx"

#include "rutil/Logger.hxx"
#include "stack/TlsConnection.hxx"

namespace resip {

TlsTransport::TlsTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceName, BaseSecurity& security, const Data& sipDomain,
                           BaseSecurity::SSLType /*sslType*/, unsigned transportFlags)
    : TcpBaseTransport(rxFifo, portNum, version, interfaceName, sipDomain, transportFlags),
      mSecurity(security),
      mServerCtx(security.getTlsServerCtx(sipDomain)) {
  mutableTuple().setType(TLS);
  init();
  InfoLog(<< "Creating TLS transport for domain " << sipDomain << " interface=" << interfaceName
          << " port=" << port());
}

std::unique_ptr<Connection> TlsTransport::createConnection(const Tuple& who, Socket fd,
                                                           bool server) {
  // Accepted sockets share the context kept since construction; outgoing ones ask mSecurity each
  // time.
  SSL_CTX* ctx = server ? mServerCtx : mSecurity.getTlsClientCtx();
  return std::make_unique<TlsConnection>(*this, who, fd, server, ctx, tlsDomain());
}

}  // namespace resip
