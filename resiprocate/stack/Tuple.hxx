#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "rutil/Data.hxx"
#include "rutil/Socket.hxx"
#include "stack/GenericIPAddress.hxx"
#include "stack/TransportType.hxx"

namespace resip {

// Names the connection (flow) a message came in on or must go out on: the
// descriptor of a stream connection; 0 for datagrams and "any connection".
using FlowKey = Socket;
// Names a transport of the stack; the user agent hands its own transport id
// as the key. 0 means no transport chosen.
using TransportKey = uint32_t;

// A transport address: IP address, port and transport type, plus which
// transport and which connection it belongs to, and the domain a TLS peer must
// prove (target domain). A plain value: copy freely, any thread.
class Tuple {
 public:
  Tuple();
  // The family comes from the text; an unparsable text leaves the
  // any-address of ipVer.
  Tuple(const Data& printableAddress, int port, IpVersion ipVer,
        TransportType type = UNKNOWN_TRANSPORT, const Data& targetDomain = Data::Empty);
  Tuple(const Data& printableAddress, int port, TransportType type,
        const Data& targetDomain = Data::Empty);
  Tuple(const in_addr& ipv4, int port, TransportType type, const Data& targetDomain = Data::Empty);
  Tuple(const in6_addr& ipv6, int port, TransportType type, const Data& targetDomain = Data::Empty);
  Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain = Data::Empty);
  explicit Tuple(const GenericIPAddress& addr, TransportType type = UNKNOWN_TRANSPORT);

  const sockaddr& getSockaddr() const { return mAddress.address(); }
  // For recvfrom and accept to fill in; set the family-sized length first.
  sockaddr& getMutableSockaddr() { return reinterpret_cast<sockaddr&>(mAddress.v6Address); }
  void setSockaddr(const GenericIPAddress& addr) { mAddress = addr; }
  const GenericIPAddress& toGenericIPAddress() const { return mAddress; }
  // Length of the address in use (0 when no family is set).
  socklen_t length() const { return static_cast<socklen_t>(mAddress.length()); }

  TransportType getType() const { return mTransportType; }
  void setType(TransportType type) { mTransportType = type; }
  int getPort() const { return mAddress.port(); }
  void setPort(int port);
  IpVersion ipVersion() const { return mAddress.isVersion6() ? V6 : V4; }
  bool isV4() const { return !mAddress.isVersion6(); }
  bool isAnyInterface() const;
  bool isLoopback() const;
  bool isV4Mapped() const;

  FlowKey getFlowKey() const { return mFlowKey; }
  void setFlowKey(FlowKey key) { mFlowKey = key; }
  TransportKey getTransportKey() const { return mTransportKey; }
  void setTransportKey(TransportKey key) { mTransportKey = key; }
  // When set, a message to this address goes only over an existing connection
  // and fails rather than opening a new one.
  bool getOnlyUseExistingConnection() const { return mOnlyUseExistingConnection; }
  void setOnlyUseExistingConnection(bool only) { mOnlyUseExistingConnection = only; }

  const Data& getTargetDomain() const { return mTargetDomain; }
  void setTargetDomain(const Data& domain) { mTargetDomain = domain; }

  // The IP address alone, without port; an IPv4-mapped IPv6 address in IPv4
  // form.
  Data presentationFormat() const;
  static Data inet_ntop(const Tuple& tuple);

  // Address, port and transport type; keys and target domain do not count.
  bool operator==(const Tuple& other) const;
  bool operator!=(const Tuple& other) const { return !(*this == other); }
  bool operator<(const Tuple& other) const;
  size_t hash() const;

  // Orders by address and type, ignoring the port.
  struct AnyPortCompare {
    bool operator()(const Tuple& lhs, const Tuple& rhs) const;
  };
  // Orders by port and type, ignoring the address.
  struct AnyInterfaceCompare {
    bool operator()(const Tuple& lhs, const Tuple& rhs) const;
  };
  // Orders by flow key first, then as operator<.
  struct FlowKeyCompare {
    bool operator()(const Tuple& lhs, const Tuple& rhs) const;
  };

 private:
  GenericIPAddress mAddress;
  TransportType mTransportType = UNKNOWN_TRANSPORT;
  FlowKey mFlowKey = 0;
  TransportKey mTransportKey = 0;
  bool mOnlyUseExistingConnection = false;
  Data mTargetDomain;
};

// "[ V4 127.0.0.1:5060 UDP target domain=example.com flow=7 transport=51 ]"
std::ostream& operator<<(std::ostream& os, const Tuple& tuple);

}  // namespace resip

template <>
struct std::hash<resip::Tuple> {
  size_t operator()(const resip::Tuple& tuple) const { return tuple.hash(); }
};
