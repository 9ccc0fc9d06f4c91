/*
 * Detects network changes by comparing signatures built from the interface list. setup stores the
 * first signature and starts the netlink helper; checkNetworkChanged replaces the stored one and
 * derives the state from old and new. Both also refresh the IPv4 and IPv6 flags.
 */
#include "velto/linux/NetMonitorLin.h"

#include <utility>

#include "velto/LogLine.h"
#include "velto/linux/ModuleNoticeSink.h"

namespace Velto {

namespace {

// Stored after a start without network, so that the first check reports the
// network as lost and the host hears at once that there is none.
constexpr const char* kNoNetworkAtStart = "_";
constexpr const char* kNoNetworkName = "NoNetwork";

void appendPairs(const resip::DnsUtil::InterfaceList& pairs, std::string& signature,
                 std::string& addresses) {
  for (const auto& [interface, address] : pairs) {
    signature += interface.toString() + "-" + address.toString() + "; ";
    addresses += address.toString() + ",";
  }
}

}  // namespace

std::unique_ptr<NetMonitor> createNetMonitor(VeltoModule& module) {
  return std::make_unique<NetMonitorLin>(std::make_unique<ModuleNoticeSink>(module));
}

NetMonitorLin::NetMonitorLin(std::unique_ptr<NetNoticeSink> sink, InterfaceSource interfaces)
    : sink(std::move(sink)), interfaces(std::move(interfaces)) {}

NetMonitorLin::~NetMonitorLin() = default;

void NetMonitorLin::setup() {
  std::string addresses;
  signature = currentNetworkName(ipv4, ipv6, addresses);
  if (signature.empty()) {
    signature = kNoNetworkAtStart;
    sink->onNetNotice(VLTO_FROM_HERE, false);
  }
  // On a repeated setup this joins the old helper's thread and closes its socket before a new one
  // opens.
  link.reset();
  link = std::make_unique<NetLinkHelperImpl>(*sink);
  if (link->open()) {
    link->start();
  }
}

bool NetMonitorLin::checkNetworkChanged(std::string& name, NetworkState& state) {
  const std::string previous = std::move(signature);
  signature = currentNetworkName(ipv4, ipv6, name);
  // The comparison is textual, so the same pairs listed in another order count as a change. On
  // false, state is untouched but name already holds the current addresses.
  if (signature == previous) {
    return false;
  }
  if (signature.empty()) {
    name = kNoNetworkName;
    state = VELTO_NETWORK_LOST;
  } else {
    // Going from "" to "eth0-A; " is restored, while "_" to "eth0-A; " is changed because "_" is
    // not empty; "_" to "" took the lost branch above.
    state = previous.empty() ? VELTO_NETWORK_RESTORED : VELTO_NETWORK_CHANGED;
  }
  return true;
}

std::string NetMonitorLin::currentNetworkName(bool& hasIPv4, bool& hasIPv6,
                                              std::string& addresses) const {
  resip::DnsUtil::InterfaceList v4;
  resip::DnsUtil::InterfaceList v6;
  interfaces(v4, v6);
  hasIPv4 = !v4.empty();
  hasIPv6 = !v6.empty();
  std::string current;
  addresses.clear();
  appendPairs(v4, current, addresses);
  appendPairs(v6, current, addresses);
  VELTO_LOG_WARNING(<< "Network signature: " << current);
  return current;
}

}  // namespace Velto
