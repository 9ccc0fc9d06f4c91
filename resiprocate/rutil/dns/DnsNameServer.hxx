#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <iosfwd>
#include <vector>

namespace resip {

// Address and port of one name server; port 0 means the DNS port 53. A plain
// value: copy freely, any thread.
struct DnsNameServer {
  int family = AF_UNSPEC;
  in_addr v4{};
  in6_addr v6{};
  int port = 0;

  // AF_UNSPEC for a family other than IPv4 or IPv6.
  static DnsNameServer fromSockaddr(const sockaddr& addr);
  static DnsNameServer fromV4(const in_addr& addr, int port = 0);
  static DnsNameServer fromV6(const in6_addr& addr, int port = 0);

  // An IPv4 or IPv6 address other than the unspecified one (which is what
  // an unparsable server text turns into).
  bool isValid() const;
  bool operator==(const DnsNameServer& other) const;
  bool operator!=(const DnsNameServer& other) const { return !(*this == other); }
};

using DnsNameServerList = std::vector<DnsNameServer>;

// "127.0.0.1:5353", "[::1]:53".
std::ostream& operator<<(std::ostream& os, const DnsNameServer& server);

}  // namespace resip
