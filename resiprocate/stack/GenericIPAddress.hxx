#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <iosfwd>

#include "rutil/Data.hxx"

namespace resip {

// An IPv4 or IPv6 socket address (address and port) by value; the family
// decides which member is in use. A plain value: copy freely, any thread.
struct GenericIPAddress {
  GenericIPAddress() { v6Address = sockaddr_in6{}; }
  explicit GenericIPAddress(const sockaddr& addr);
  explicit GenericIPAddress(const sockaddr_in& v4) { v4Address = v4; }
  explicit GenericIPAddress(const sockaddr_in6& v6) { v6Address = v6; }

  size_t length() const;
  const sockaddr& address() const { return reinterpret_cast<const sockaddr&>(v6Address); }
  bool isVersion4() const { return address().sa_family == AF_INET; }
  bool isVersion6() const { return address().sa_family == AF_INET6; }
  int port() const;  // host order
  // The address alone, without port.
  Data getAddressText() const;

  // Family, address and port.
  bool operator==(const GenericIPAddress& other) const;
  bool operator!=(const GenericIPAddress& other) const { return !(*this == other); }
  bool operator<(const GenericIPAddress& other) const;

  union {
    sockaddr_in v4Address;
    sockaddr_in6 v6Address;
  };
};

std::ostream& operator<<(std::ostream& os, const GenericIPAddress& addr);

}  // namespace resip
