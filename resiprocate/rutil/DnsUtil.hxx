#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <list>
#include <utility>

#include "rutil/Data.hxx"

namespace resip {

// Address text helpers and the host's own names and addresses. Stateless: any
// thread may call these.
class DnsUtil {
 public:
  // (interface name, address text) pairs in the order the system reports them.
  using InterfaceList = std::list<std::pair<Data, Data>>;

  // The host's name (gethostname); "localhost" when it cannot be read.
  static Data getLocalHostName();

  // Dotted-quad IPv4 text, each part 0..255 without leading zeros.
  static bool isIpV4Address(const Data& ipAddress);
  // IPv6 text as inet_pton takes it: no brackets, no zone.
  static bool isIpV6Address(const Data& ipAddress);
  static bool isIpAddress(const Data& ipAddress);

  // The standard printed form (RFC 5952: lower case, "::" for the longest zero
  // run); empty when the text is not an IPv6 address.
  static Data canonicalizeIpV6Address(const Data& ipV6Address);

  // Printed form of an address; empty for an unknown family.
  static Data inet_ntop(const struct in_addr& addr);
  static Data inet_ntop(const struct in6_addr& addr);
  static Data inet_ntop(const struct sockaddr& addr);

  // As ::inet_pton: 1 when the text was converted, 0 when it is not an address
  // of that family.
  static int inet_pton(const Data& printableIp, struct in_addr& dst);
  static int inet_pton(const Data& printableIp, struct in6_addr& dst);

  // The stack's own IPv4 addresses: the first address of each interface that
  // is up and running, neither loopback nor link-local (169.254/16), and whose
  // name equals matching (the empty text matches every name).
  static InterfaceList getInterfaces(const Data& matching = Data::Empty);

  // Appends every usable address of the host: interfaces up, running and not
  // loopback, IPv4 to ipv4 and IPv6 to ipv6, one entry per address; skips
  // "utun" interfaces and 169.254/16 addresses (IPv6 link-local stays). Leaves
  // both lists as they are when the system gives no list.
  static void getLocalInterfaces(InterfaceList& ipv4, InterfaceList& ipv6);

  // True when an entry's interface name equals name exactly.
  static bool hasInterfaceName(const InterfaceList& interfaces, const Data& name);
};

}  // namespace resip
