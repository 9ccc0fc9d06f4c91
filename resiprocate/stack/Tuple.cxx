/*
 * Represents a transport endpoint, an IP address and port with a transport type, and supplies the
 * comparisons and hash that containers need. Constructors store the address as a socket address,
 * with the port in network byte order, from text or from binary forms. Target domain, flow key and
 * transport key take no part in equality or hashing; only FlowKeyCompare looks at the flow key.
 */
#include "stack/Tuple.hxx"

#include <arpa/inet.h>
#include <string.h>

#include <ostream>
#include <tuple>

#include "rutil/DnsUtil.hxx"

namespace resip {

namespace {

sockaddr_in makeV4(const in_addr& address, int port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr = address;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  return v4;
}

sockaddr_in6 makeV6(const in6_addr& address, int port) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = address;
  v6.sin6_port = htons(static_cast<uint16_t>(port));
  return v6;
}

GenericIPAddress anyAddress(IpVersion ipVer, int port) {
  if (ipVer == V6) {
    return GenericIPAddress(makeV6(in6addr_any, port));
  }
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  return GenericIPAddress(makeV4(any, port));
}

// Parses either family; brackets around an IPv6 text are accepted.
bool parseAddress(const Data& printable, int port, GenericIPAddress& out) {
  Data text(printable);
  // Both brackets must be present: "[::1]" is parsed as "::1", while a lone bracket stays in the
  // text. The size check comes first, so that a very short text is not indexed.
  if (text.size() >= 2 && text[0] == '[' && text[text.size() - 1] == ']') {
    text = text.substr(1, text.size() - 2);
  }
  in_addr v4{};
  // The text is tried as IPv4, then as IPv6. out is written only on success, so a caller's earlier
  // value survives a failure.
  if (DnsUtil::inet_pton(text, v4) == 1) {
    out = GenericIPAddress(makeV4(v4, port));
    return true;
  }
  in6_addr v6{};
  if (DnsUtil::inet_pton(text, v6) == 1) {
    out = GenericIPAddress(makeV6(v6, port));
    return true;
  }
  return false;
}

// Key for ordering and hashing: family, address bytes.
Data addressBytes(const GenericIPAddress& addr) {
  // The port is left out; the result is 4 bytes for IPv4 and 16 for IPv6.
  if (addr.isVersion4()) {
    return Data(reinterpret_cast<const char*>(&addr.v4Address.sin_addr), sizeof(in_addr));
  }
  if (addr.isVersion6()) {
    return Data(reinterpret_cast<const char*>(&addr.v6Address.sin6_addr), sizeof(in6_addr));
  }
  return Data::Empty;
}

}  // namespace

Tuple::Tuple() : mAddress(anyAddress(V4, 0)) {}

Tuple::Tuple(const Data& printableAddress, int port, IpVersion ipVer, TransportType type,
             const Data& targetDomain)
    : mAddress(anyAddress(ipVer, port)), mTransportType(type), mTargetDomain(targetDomain) {
  // mAddress already holds the wildcard address with this port, and text that is no IP address,
  // such as a host name, leaves it so. Text that parses decides the family, whatever ipVer says:
  // "::1" with V4 gives an IPv6 tuple.
  parseAddress(printableAddress, port, mAddress);
}

Tuple::Tuple(const Data& printableAddress, int port, TransportType type, const Data& targetDomain)
    : mAddress(anyAddress(V4, port)), mTransportType(type), mTargetDomain(targetDomain) {
  // With no version given, text that does not parse leaves the IPv4 wildcard.
  parseAddress(printableAddress, port, mAddress);
}

Tuple::Tuple(const in_addr& ipv4, int port, TransportType type, const Data& targetDomain)
    : mAddress(makeV4(ipv4, port)), mTransportType(type), mTargetDomain(targetDomain) {}

Tuple::Tuple(const in6_addr& ipv6, int port, TransportType type, const Data& targetDomain)
    : mAddress(makeV6(ipv6, port)), mTransportType(type), mTargetDomain(targetDomain) {}

Tuple::Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain)
    : mAddress(addr), mTransportType(type), mTargetDomain(targetDomain) {}

Tuple::Tuple(const GenericIPAddress& addr, TransportType type)
    : mAddress(addr), mTransportType(type) {}

void Tuple::setPort(int port) {
  const uint16_t netPort = htons(static_cast<uint16_t>(port));
  if (mAddress.isVersion6()) {
    mAddress.v6Address.sin6_port = netPort;
  } else {
    mAddress.v4Address.sin_port = netPort;
  }
}

bool Tuple::isAnyInterface() const {
  if (mAddress.isVersion6()) {
    return IN6_IS_ADDR_UNSPECIFIED(&mAddress.v6Address.sin6_addr);
  }
  return mAddress.v4Address.sin_addr.s_addr == htonl(INADDR_ANY);
}

bool Tuple::isLoopback() const {
  if (mAddress.isVersion6()) {
    const in6_addr& v6 = mAddress.v6Address.sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      // A mapped address carries its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
      // The IPv6 loopback test below matches only ::1 and would miss ::ffff:127.0.0.1.
      return v6.s6_addr[12] == 127;
    }
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return (ntohl(mAddress.v4Address.sin_addr.s_addr) >> 24) == 127;
}

bool Tuple::isV4Mapped() const {
  return mAddress.isVersion6() && IN6_IS_ADDR_V4MAPPED(&mAddress.v6Address.sin6_addr);
}

Data Tuple::presentationFormat() const {
  if (isV4Mapped()) {
    in_addr v4{};
    memcpy(&v4, &mAddress.v6Address.sin6_addr.s6_addr[12], sizeof(v4));
    return DnsUtil::inet_ntop(v4);
  }
  return mAddress.getAddressText();
}

Data Tuple::inet_ntop(const Tuple& tuple) {
  return tuple.mAddress.getAddressText();
}

bool Tuple::operator==(const Tuple& other) const {
  return mTransportType == other.mTransportType && mAddress == other.mAddress;
}

bool Tuple::operator<(const Tuple& other) const {
  if (mTransportType != other.mTransportType) {
    return mTransportType < other.mTransportType;
  }
  return mAddress < other.mAddress;
}

size_t Tuple::hash() const {
  const size_t addressHash = addressBytes(mAddress).hash();
  // The shifts spread port and type over different bits: UDP (3) sets bits 28 and 29. Collisions
  // cost only time, since equality decides.
  return addressHash ^ (static_cast<size_t>(getPort()) << 8) ^
         (static_cast<size_t>(mTransportType) << 28);
}

bool Tuple::AnyPortCompare::operator()(const Tuple& lhs, const Tuple& rhs) const {
  const int lhsFamily = lhs.getSockaddr().sa_family;
  const int rhsFamily = rhs.getSockaddr().sa_family;
  // Two tuples that differ only in port are equivalent here, so a set with this order keeps one of
  // them. The family stands before the bytes, which keeps IPv4 and IPv6 entries apart.
  return std::make_tuple(lhs.getType(), lhsFamily, addressBytes(lhs.mAddress)) <
         std::make_tuple(rhs.getType(), rhsFamily, addressBytes(rhs.mAddress));
}

bool Tuple::AnyInterfaceCompare::operator()(const Tuple& lhs, const Tuple& rhs) const {
  const int lhsFamily = lhs.getSockaddr().sa_family;
  const int rhsFamily = rhs.getSockaddr().sa_family;
  // The address is left out, so a lookup by type, family and port also finds an entry bound to the
  // wildcard address.
  return std::make_tuple(lhs.getType(), lhsFamily, lhs.getPort()) <
         std::make_tuple(rhs.getType(), rhsFamily, rhs.getPort());
}

bool Tuple::FlowKeyCompare::operator()(const Tuple& lhs, const Tuple& rhs) const {
  // The flow key decides first; tuples with the same key fall back to the order by type and
  // address, so different endpoints stay distinct.
  if (lhs.getFlowKey() != rhs.getFlowKey()) {
    return lhs.getFlowKey() < rhs.getFlowKey();
  }
  return lhs < rhs;
}

std::ostream& operator<<(std::ostream& os, const Tuple& tuple) {
  os << "[ " << (tuple.ipVersion() == V6 ? "V6 " : "V4 ") << tuple.toGenericIPAddress() << " "
     << toData(tuple.getType()) << " target domain="
     << (tuple.getTargetDomain().empty() ? Data("unspecified") : tuple.getTargetDomain())
     << " flow=" << tuple.getFlowKey() << " transport=" << tuple.getTransportKey() << " ]";
  return os;
}

}  // namespace resip
