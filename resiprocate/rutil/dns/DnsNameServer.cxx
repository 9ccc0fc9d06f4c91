/*
 * Turns socket addresses into name server values, and checks, compares and prints those values.
 * The family field decides which of the two address members counts: each factory fills just that
 * one, and validity, comparison and printing choose by it too.
 */
#include "rutil/dns/DnsNameServer.hxx"

#include <ostream>

#include "rutil/DnsUtil.hxx"

namespace resip {

DnsNameServer DnsNameServer::fromSockaddr(const sockaddr& addr) {
  if (addr.sa_family == AF_INET) {
    // The cast is right only because sa_family was tested first. The port arrives in network byte
    // order and is kept in host order.
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    return fromV4(v4.sin_addr, ntohs(v4.sin_port));
  }
  if (addr.sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    return fromV6(v6.sin6_addr, ntohs(v6.sin6_port));
  }
  return DnsNameServer();
}

DnsNameServer DnsNameServer::fromV4(const in_addr& addr, int port) {
  DnsNameServer server;
  server.family = AF_INET;
  server.v4 = addr;
  server.port = port;
  return server;
}

DnsNameServer DnsNameServer::fromV6(const in6_addr& addr, int port) {
  DnsNameServer server;
  server.family = AF_INET6;
  server.v6 = addr;
  server.port = port;
  return server;
}

bool DnsNameServer::isValid() const {
  if (family == AF_INET) {
    return v4.s_addr != htonl(INADDR_ANY);
  }
  return family == AF_INET6 && !IN6_IS_ADDR_UNSPECIFIED(&v6);
}

bool DnsNameServer::operator==(const DnsNameServer& other) const {
  // Ports are compared as stored, so 0 and 53 differ here although both print as ":53".
  if (family != other.family || port != other.port) {
    return false;
  }
  if (family == AF_INET) {
    return v4.s_addr == other.v4.s_addr;
  }
  // Two values without an address family are equal once their ports match.
  return family != AF_INET6 || std::memcmp(&v6, &other.v6, sizeof(v6)) == 0;
}

std::ostream& operator<<(std::ostream& os, const DnsNameServer& server) {
  if (server.family == AF_INET) {
    os << DnsUtil::inet_ntop(server.v4);
  } else if (server.family == AF_INET6) {
    os << '[' << DnsUtil::inet_ntop(server.v6) << ']';
  } else {
    os << "(none)";
  }
  return os << ':' << (server.port == 0 ? 53 : server.port);
}

}  // namespace resip
