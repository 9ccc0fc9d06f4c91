/*
 * Supplies the plain TCP part of a stream transport: the constructor labels the tuple and starts
 * the listener through init(), and createConnection wraps a socket in an unencrypted Connection.
 */
#include "stack/TcpTransport.hxx"

#include "rutil/Logger.hxx"

namespace resip {

TcpTransport::TcpTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceName, unsigned transportFlags)
    : TcpBaseTransport(rxFifo, portNum, version, interfaceName, Data::Empty, transportFlags) {
  mutableTuple().setType(TCP);
  // init() runs last, once the tuple carries its type.
  init();
  InfoLog(<< "Creating TCP transport host=" << interfaceName << " port=" << port()
          << " ipv4=" << (version == V4));
}

std::unique_ptr<Connection> TcpTransport::createConnection(const Tuple& who, Socket fd,
                                                           bool server) {
  return std::make_unique<Connection>(*this, who, fd, server);
}

}  // namespace resip
