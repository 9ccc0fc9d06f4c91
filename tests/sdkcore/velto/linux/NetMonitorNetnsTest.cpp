#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingNoticeSink.h"
#include "velto/linux/NetMonitorLin.h"

namespace Velto {
namespace {

// Moves the calling thread into a fresh network namespace of its own and back
// again at the end; the namespace disappears with its last user. Commands run
// through `run` inherit it, so their links and addresses exist only there.
class PrivateNetwork {
 public:
  PrivateNetwork() {
    original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
      problem = std::string("no namespace handle: ") + std::strerror(errno);
      return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
      problem = std::string("unshare: ") + std::strerror(errno);
      ::close(original);
      original = -1;
      return;
    }
    entered = true;
  }
  ~PrivateNetwork() {
    if (entered && setns(original, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "cannot return to the original namespace: " << std::strerror(errno);
    }
    if (original >= 0) {
      ::close(original);
    }
  }

  bool ready() const { return entered; }
  const std::string& whyNot() const { return problem; }

  // Runs an `ip` command line quietly; true when it succeeded.
  static bool ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }

  // A veth pair, both ends up (so both are running) and without automatic
  // IPv6 link-local addresses, which would appear at a time of their own.
  static bool linkPair() {
    return ip("link add vt0 type veth peer name vt1") && ip("link set vt0 addrgenmode none") &&
           ip("link set vt1 addrgenmode none") && ip("link set vt0 up") && ip("link set vt1 up");
  }

 private:
  int original = -1;
  bool entered = false;
  std::string problem;
};

// Holds the netlink port id equal to the process id, as a socket that the
// process bound earlier would.
class PortIdHolder {
 public:
  PortIdHolder() : socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = static_cast<uint32_t>(getpid());
    bound = socket >= 0 &&
            bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~PortIdHolder() {
    if (socket >= 0) {
      ::close(socket);
    }
  }
  bool bound = false;

 private:
  int socket;
};

// Takes every free descriptor below `above`, so that the next one opened lies
// beyond what an fd_set can hold.
class LowDescriptorsTaken {
 public:
  explicit LowDescriptorsTaken(int above) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t needed = static_cast<rlim_t>(above) + 64;
    if (limit.rlim_cur < needed) {
      limit.rlim_cur = needed;
      if (limit.rlim_max < needed || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
      }
    }
    for (int fd = dup(STDIN_FILENO); fd >= 0; fd = dup(STDIN_FILENO)) {
      taken.push_back(fd);
      if (fd >= above) {
        done = true;
        return;
      }
    }
  }
  ~LowDescriptorsTaken() {
    for (int fd : taken) {
      ::close(fd);
    }
  }
  bool done = false;

 private:
  std::vector<int> taken;
};

struct Check {
  bool changed;
  NetworkState state;
  std::string name;
};

Check check(NetMonitor& monitor) {
  Check result{false, static_cast<NetworkState>(99), ""};
  result.changed = monitor.checkNetworkChanged(result.name, result.state);
  return result;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(NetMonitorNetnsTest, AddressChangesInANamespaceBecomeNoticesAndStates) {
  PrivateNetwork network;
  if (!network.ready()) {
    GTEST_SKIP() << "network namespaces unavailable: " << network.whyNot();
  }
  if (!PrivateNetwork::linkPair()) {
    GTEST_SKIP() << "cannot make a veth pair here";
  }
  const PortIdHolder earlierSocket;
  ASSERT_TRUE(earlierSocket.bound);

  auto recording = std::make_unique<RecordingNoticeSink>();
  RecordingNoticeSink& sink = *recording;  // owned by the monitor
  auto monitor = std::make_unique<NetMonitorLin>(std::move(recording));
  monitor->setup();
  ASSERT_TRUE(sink.awaitNotice(false)) << "no start-up notice without network";
  Check found = check(*monitor);
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(found.state, VELTO_NETWORK_LOST);
  EXPECT_EQ(found.name, "NoNetwork");

  ASSERT_TRUE(PrivateNetwork::ip("addr add 192.0.2.7/24 dev vt0"));
  ASSERT_TRUE(sink.awaitNotice(true)) << "no notice for an added address";
  EXPECT_EQ(sink.all().back().origin, "recvLoop");
  found = check(*monitor);
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(found.state, VELTO_NETWORK_RESTORED);
  EXPECT_EQ(found.name, "192.0.2.7,");
  EXPECT_TRUE(monitor->hasIPv4());
  EXPECT_FALSE(monitor->hasIPv6());
  EXPECT_FALSE(check(*monitor).changed);

  // IPv6 changes bring no notice of their own; the next IPv4 notice shows them.
  ASSERT_TRUE(PrivateNetwork::ip("addr add 2001:db8::7/64 dev vt0 nodad"));
  ASSERT_TRUE(PrivateNetwork::ip("addr add 198.51.100.7/24 dev vt1"));
  ASSERT_TRUE(sink.awaitNotice(true));
  found = check(*monitor);
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(found.state, VELTO_NETWORK_CHANGED);
  EXPECT_NE(found.name.find("192.0.2.7,"), std::string::npos) << found.name;
  EXPECT_NE(found.name.find("198.51.100.7,"), std::string::npos) << found.name;
  EXPECT_TRUE(endsWith(found.name, ",2001:db8::7,")) << found.name;
  EXPECT_TRUE(monitor->hasIPv6());

  ASSERT_TRUE(PrivateNetwork::ip("addr del 192.0.2.7/24 dev vt0"));
  ASSERT_TRUE(PrivateNetwork::ip("addr del 198.51.100.7/24 dev vt1"));
  ASSERT_TRUE(sink.awaitNotice(false)) << "no notice for a removed address";
  found = check(*monitor);
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(found.state, VELTO_NETWORK_CHANGED);
  EXPECT_EQ(found.name, "2001:db8::7,");
  EXPECT_FALSE(monitor->hasIPv4());

  ASSERT_TRUE(PrivateNetwork::ip("addr del 2001:db8::7/64 dev vt0"));
  found = check(*monitor);
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(found.state, VELTO_NETWORK_LOST);
  EXPECT_EQ(found.name, "NoNetwork");

  // Ends the thread while it waits in select.
  monitor.reset();
}

TEST(NetMonitorNetnsTest, WatchesASocketBeyondTheSelectLimit) {
  PrivateNetwork network;
  if (!network.ready()) {
    GTEST_SKIP() << "network namespaces unavailable: " << network.whyNot();
  }
  if (!PrivateNetwork::linkPair()) {
    GTEST_SKIP() << "cannot make a veth pair here";
  }
  const LowDescriptorsTaken lowTaken(FD_SETSIZE + 8);
  if (!lowTaken.done) {
    GTEST_SKIP() << "cannot open enough descriptors";
  }
  auto recording = std::make_unique<RecordingNoticeSink>();
  RecordingNoticeSink& sink = *recording;  // owned by the monitor
  NetMonitorLin monitor(std::move(recording));
  monitor.setup();
  ASSERT_TRUE(sink.awaitNotice(false));
  ASSERT_TRUE(PrivateNetwork::ip("addr add 192.0.2.9/24 dev vt0"));
  EXPECT_TRUE(sink.awaitNotice(true));
}

}  // namespace
}  // namespace Velto
