/*
 * Drives NetMonitorLin with an interface list that the test sets, so results do not depend on the
 * machine's own interfaces. ScriptedMonitor hands the list over through a callback; a test changes
 * `current`, calls the monitor and compares the name, the state and the IPv4/IPv6 flags. The
 * monitor keeps the signature of the list it last checked, so each check is judged against the one
 * before. Start-up is tested through the notices that reach the sink.
 */
#include "velto/linux/NetMonitorLin.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingNoticeSink.h"

namespace Velto {
namespace {

using resip::DnsUtil;

struct Network {
  DnsUtil::InterfaceList ipv4;
  DnsUtil::InterfaceList ipv6;
};

const Network kNone{};
const Network kWifi{{{"wlan0", "192.0.2.7"}}, {}};
const Network kWifiMoved{{{"wlan0", "192.0.2.8"}}, {}};
// Same address as kWifi on another interface, so only the interface name in the signature tells
// the two apart.
const Network kEthernet{{{"eth0", "192.0.2.7"}}, {}};
const Network kDualStack{{{"eth0", "192.0.2.7"}, {"eth1", "198.51.100.9"}},
                         {{"eth0", "2001:db8::7"}}};
const Network kIPv6Only{{}, {{"eth0", "2001:db8::7"}}};

// A monitor whose interface list is whatever the test says it is now.
class ScriptedMonitor {
 public:
  // The raw pointer is kept before ownership passes to the monitor, so that tests can still read
  // the notices. The callback captures `this`, so the object must stay where it was built.
  ScriptedMonitor()
      : sink(new RecordingNoticeSink),
        monitor(std::unique_ptr<NetNoticeSink>(sink),
                [this](DnsUtil::InterfaceList& v4, DnsUtil::InterfaceList& v6) {
                  v4 = current.ipv4;
                  v6 = current.ipv6;
                }) {}

  // Brings the stored signature to that of `network`.
  void startFrom(const Network& network) {
    current = network;
    std::string name;
    NetworkState state;
    // Called only to store the signature; its result is dropped because the first check may itself
    // report a change.
    monitor.checkNetworkChanged(name, state);
  }

  RecordingNoticeSink* sink;  // owned by the monitor
  // Declared before `monitor`, hence destroyed after it: the callback has a live list for as long
  // as the monitor exists.
  Network current;
  NetMonitorLin monitor;
};

TEST(NetMonitorLinTest, SignatureAndAddressTextListIPv4PairsFirst) {
  ScriptedMonitor scripted;
  scripted.current = kDualStack;
  bool v4 = false;
  bool v6 = false;
  std::string addresses;
  // The order is by family, not by interface, so eth0 appears first with its IPv4 address and
  // again at the end with its IPv6 one.
  EXPECT_EQ(scripted.monitor.currentNetworkName(v4, v6, addresses),
            "eth0-192.0.2.7; eth1-198.51.100.9; eth0-2001:db8::7; ");
  EXPECT_EQ(addresses, "192.0.2.7,198.51.100.9,2001:db8::7,");
  EXPECT_TRUE(v4);
  EXPECT_TRUE(v6);
}

TEST(NetMonitorLinTest, CheckNetworkChangedFollowsTheStateTable) {
  // Matches none of the states expected of a change, so finding it afterwards shows that an
  // unchanged check leaves `state` alone.
  constexpr NetworkState kUnset = static_cast<NetworkState>(99);
  struct Case {
    const char* what;
    Network before;
    Network after;
    bool changed;
    NetworkState state;
    std::string name;
    bool ipv4;
    bool ipv6;
  };
  const Case cases[] = {
      {"still no network", kNone, kNone, false, kUnset, "", false, false},
      {"network back", kNone, kWifi, true, VELTO_NETWORK_RESTORED, "192.0.2.7,", true, false},
      {"same network", kWifi, kWifi, false, kUnset, "192.0.2.7,", true, false},
      {"other interface", kWifi, kEthernet, true, VELTO_NETWORK_CHANGED, "192.0.2.7,", true, false},
      {"other address", kWifi, kWifiMoved, true, VELTO_NETWORK_CHANGED, "192.0.2.8,", true, false},
      {"IPv6 appears", kWifi, kDualStack, true, VELTO_NETWORK_CHANGED,
       "192.0.2.7,198.51.100.9,2001:db8::7,", true, true},
      {"only IPv6 left", kDualStack, kIPv6Only, true, VELTO_NETWORK_CHANGED, "2001:db8::7,", false,
       true},
      {"network lost", kWifi, kNone, true, VELTO_NETWORK_LOST, "NoNetwork", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMonitor scripted;
    scripted.startFrom(c.before);
    scripted.current = c.after;
    // The name must be overwritten even when nothing changed: with no network before or after, it
    // ends up empty.
    std::string name = "stale";
    NetworkState state = kUnset;
    EXPECT_EQ(scripted.monitor.checkNetworkChanged(name, state), c.changed);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(scripted.monitor.hasIPv4(), c.ipv4);
    EXPECT_EQ(scripted.monitor.hasIPv6(), c.ipv6);
    // The new signature is stored in every case: asking again finds no change.
    EXPECT_FALSE(scripted.monitor.checkNetworkChanged(name, state));
  }
}

TEST(NetMonitorLinTest, StartWithoutNetworkNoticesAtOnceAndFirstCheckReportsLoss) {
  ScriptedMonitor scripted;
  scripted.monitor.setup();
  // Read without waiting, so setup has to give this notice before it returns.
  const std::vector<RecordingNoticeSink::Notice> notices = scripted.sink->all();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].origin, "setup");
  EXPECT_FALSE(notices[0].added);

  std::string name;
  NetworkState state = VELTO_NETWORK_CHANGED;
  // The list was empty all along, yet the first check after setup reports a loss; a client that
  // only polls thus still learns of it.
  EXPECT_TRUE(scripted.monitor.checkNetworkChanged(name, state));
  EXPECT_EQ(state, VELTO_NETWORK_LOST);
  EXPECT_EQ(name, "NoNetwork");

  scripted.current = kWifi;
  EXPECT_TRUE(scripted.monitor.checkNetworkChanged(name, state));
  EXPECT_EQ(state, VELTO_NETWORK_RESTORED);
  EXPECT_EQ(name, "192.0.2.7,");
}

TEST(NetMonitorLinTest, StartWithNetworkIsQuietAndKeepsItsSignature) {
  ScriptedMonitor scripted;
  scripted.current = kDualStack;
  scripted.monitor.setup();
  EXPECT_TRUE(scripted.sink->all().empty());
  EXPECT_TRUE(scripted.monitor.hasIPv4());
  EXPECT_TRUE(scripted.monitor.hasIPv6());
  std::string name;
  NetworkState state;
  // No change is found because setup already stored the signature of the dual-stack list.
  EXPECT_FALSE(scripted.monitor.checkNetworkChanged(name, state));
}

TEST(NetMonitorLinTest, SetupTwiceReplacesTheWatcher) {
  ScriptedMonitor scripted;
  scripted.current = kWifi;
  scripted.monitor.setup();
  scripted.monitor.setup();
  EXPECT_TRUE(scripted.sink->all().empty());
}

}  // namespace
}  // namespace Velto
