#ifndef VELTO_NETMONITOR_H
#define VELTO_NETMONITOR_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "velto/CallbackData.h"
#include "velto/vlto_rtc/location.h"

namespace Velto {

class VeltoModule;

// Receives the monitor's raw address notices. The module forwards each one as
// the internal network notice to its callback thread, where the network-change
// reaction asks NetMonitor::checkNetworkChanged what really changed.
//
// Threads: called from the monitor's own thread, and once from setup on the
// thread that runs it. Must not block and must not take the module mutex.
class NetNoticeSink {
 public:
  virtual ~NetNoticeSink() = default;

  // `added` is true for an address added, false for one removed and for
  // every notice that only asks for a fresh look at the interfaces.
  virtual void onNetNotice(const vlto_rtc::Location& postedFrom, bool added) = 0;
};

// Watches the host's addresses so that the module can move its transports,
// DNS servers, registrations and calls to a new network.
//
// Threads: setup, checkNetworkChanged, the flags and the destructor run under
// the module mutex; getDnsServers is stateless.
class NetMonitor {
 public:
  virtual ~NetMonitor() = default;

  // Takes the first network state and starts watching.
  virtual void setup() {}
  // True when the network differs from the one seen last; `state` then tells
  // how (lost, restored after none, changed). `name` receives the current
  // address text in every case but a lost network, where it is "NoNetwork".
  virtual bool checkNetworkChanged(std::string& name, NetworkState& state);
  // The servers as the user agent takes them: "/a, /b" in sorted order, empty
  // for no server.
  virtual std::string getDnsServers(const std::set<std::string>& servers) const;
  // Whether the last enumeration found an IPv4 or IPv6 interface.
  virtual bool hasIPv4() const = 0;
  virtual bool hasIPv6() const = 0;
  virtual bool requiresIPv4() const { return false; }
};

// The monitor of this platform, not yet watching. Its notices go to the
// module's callback thread; `module` is not owned and outlives the monitor.
std::unique_ptr<NetMonitor> createNetMonitor(VeltoModule& module);

}  // namespace Velto

#endif
