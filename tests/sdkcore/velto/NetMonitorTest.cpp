/*
 * Checks what NetMonitor gives a subclass that implements only the two address-family queries: the
 * text built from a set of DNS servers, and the results of setup, checkNetworkChanged and
 * requiresIPv4 when they are left as they are.
 */
#include "velto/NetMonitor.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace Velto {
namespace {

class BareMonitor : public NetMonitor {
 public:
  bool hasIPv4() const override { return false; }
  bool hasIPv6() const override { return false; }
};

TEST(NetMonitorTest, DnsServerTextListsEveryServerOnceInSortedOrder) {
  struct Case {
    std::set<std::string> servers;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"10.0.0.1"}, "/10.0.0.1"},
      {{"8.8.8.8", "10.0.0.1"}, "/10.0.0.1, /8.8.8.8"},
      // One text inside the other must not hide it.
      {{"2.2.2.2", "12.2.2.2"}, "/12.2.2.2, /2.2.2.2"},
      {{"2001:db8::53", "192.0.2.53"}, "/192.0.2.53, /2001:db8::53"},
  };
  const BareMonitor monitor;
  for (const Case& c : cases) {
    EXPECT_EQ(monitor.getDnsServers(c.servers), c.text);
  }
}

TEST(NetMonitorTest, DefaultsReportNoChangeAndNoIPv4Need) {
  BareMonitor monitor;
  monitor.setup();
  std::string name = "untouched";
  // Starts as changed, so a default written into it would show.
  NetworkState state = VELTO_NETWORK_CHANGED;
  EXPECT_FALSE(monitor.checkNetworkChanged(name, state));
  EXPECT_EQ(name, "untouched");
  EXPECT_EQ(state, VELTO_NETWORK_CHANGED);
  EXPECT_FALSE(monitor.requiresIPv4());
}

}  // namespace
}  // namespace Velto
