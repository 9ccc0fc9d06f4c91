/*
 * Fills, compares and prints a socket address held in a union, where the family field tells each
 * method which member to read. An address of neither family is still usable: it has length 0, port
 * 0 and empty text.
 */
#include "stack/GenericIPAddress.hxx"

#include <string.h>

#include <ostream>

#include "rutil/DnsUtil.hxx"

namespace resip {

GenericIPAddress::GenericIPAddress(const sockaddr& addr) {
  // Clears the larger member first, so an unsupported family leaves the whole address zeroed.
  v6Address = sockaddr_in6{};
  if (addr.sa_family == AF_INET) {
    memcpy(&v4Address, &addr, sizeof(v4Address));
  } else if (addr.sa_family == AF_INET6) {
    // Reads more bytes than a plain sockaddr has, so the reference must lie at the start of a full
    // sockaddr_in6.
    memcpy(&v6Address, &addr, sizeof(v6Address));
  }
}

size_t GenericIPAddress::length() const {
  if (isVersion4()) {
    return sizeof(sockaddr_in);
  }
  return isVersion6() ? sizeof(sockaddr_in6) : 0;
}

int GenericIPAddress::port() const {
  if (isVersion4()) {
    return ntohs(v4Address.sin_port);
  }
  return isVersion6() ? ntohs(v6Address.sin6_port) : 0;
}

Data GenericIPAddress::getAddressText() const {
  if (isVersion4()) {
    return DnsUtil::inet_ntop(v4Address.sin_addr);
  }
  return isVersion6() ? DnsUtil::inet_ntop(v6Address.sin6_addr) : Data::Empty;
}

bool GenericIPAddress::operator==(const GenericIPAddress& other) const {
  if (address().sa_family != other.address().sa_family) {
    return false;
  }
  if (isVersion4()) {
    return v4Address.sin_port == other.v4Address.sin_port &&
           v4Address.sin_addr.s_addr == other.v4Address.sin_addr.s_addr;
  }
  if (isVersion6()) {
    return v6Address.sin6_port == other.v6Address.sin6_port &&
           memcmp(&v6Address.sin6_addr, &other.v6Address.sin6_addr, sizeof(in6_addr)) == 0;
  }
  // Same family, but neither IPv4 nor IPv6: no address or port to compare.
  return true;
}

bool GenericIPAddress::operator<(const GenericIPAddress& other) const {
  if (address().sa_family != other.address().sa_family) {
    return address().sa_family < other.address().sa_family;
  }
  if (isVersion4()) {
    const uint32_t lhs = ntohl(v4Address.sin_addr.s_addr);
    const uint32_t rhs = ntohl(other.v4Address.sin_addr.s_addr);
    return lhs != rhs ? lhs < rhs : port() < other.port();
  }
  if (isVersion6()) {
    // IPv6 bytes are stored most significant first, so memcmp already orders them numerically.
    const int order = memcmp(&v6Address.sin6_addr, &other.v6Address.sin6_addr, sizeof(in6_addr));
    return order != 0 ? order < 0 : port() < other.port();
  }
  return false;
}

std::ostream& operator<<(std::ostream& os, const GenericIPAddress& addr) {
  if (addr.isVersion6()) {
    // Brackets keep the address's own colons apart from the port, as in [::1]:5060.
    return os << "[" << addr.getAddressText() << "]:" << addr.port();
  }
  return os << addr.getAddressText() << ":" << addr.port();
}

}  // namespace resip
