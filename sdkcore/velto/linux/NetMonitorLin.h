#ifndef VELTO_LINUX_NETMONITORLIN_H
#define VELTO_LINUX_NETMONITORLIN_H

#include <functional>
#include <memory>
#include <string>

#include "rutil/DnsUtil.hxx"
#include "velto/NetMonitor.h"
#include "velto/linux/NetLinkHelperImpl.h"

namespace Velto {

// The network monitor on Linux: a network is known by its signature, the
// list of (interface, address) pairs the host offers; a netlink route socket
// reports IPv4 address changes as they happen.
//
// Threads: every operation runs under the module mutex; only the helper's
// thread runs apart, and it never touches the signature or the flags.
class NetMonitorLin : public NetMonitor {
 public:
  // Fills the IPv4 and IPv6 lists of usable (interface, address) pairs.
  using InterfaceSource =
      std::function<void(resip::DnsUtil::InterfaceList& ipv4, resip::DnsUtil::InterfaceList& ipv6)>;

  explicit NetMonitorLin(std::unique_ptr<NetNoticeSink> sink,
                         InterfaceSource interfaces = resip::DnsUtil::getLocalInterfaces);
  ~NetMonitorLin() override;

  // NetMonitor
  void setup() override;
  bool checkNetworkChanged(std::string& name, NetworkState& state) override;
  bool hasIPv4() const override { return ipv4; }
  bool hasIPv6() const override { return ipv6; }

  // Enumerates the interfaces: sets both flags, writes "address," for every
  // pair into `addresses` and returns "interface-address; " for every pair
  // (IPv4 first), empty when there is no usable interface.
  std::string currentNetworkName(bool& hasIPv4, bool& hasIPv6, std::string& addresses) const;

 private:
  // Declared before the helper, so it outlives the helper's thread.
  std::unique_ptr<NetNoticeSink> sink;
  InterfaceSource interfaces;
  std::unique_ptr<NetLinkHelperImpl> link;
  // The last signature seen: empty for no network, "_" from a start without
  // network until the first check.
  std::string signature;
  bool ipv4 = false;
  bool ipv6 = false;
};

}  // namespace Velto

#endif
