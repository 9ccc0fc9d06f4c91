/*
 * Checks from inside a test that the network is cut down to loopback: by interface names, by the
 * IPv4 addresses that are up, and by a datagram sent elsewhere. It enters no namespace itself, so
 * it passes only where the process was moved into one before the tests ran.
 */
#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/LoopbackPorts.h"

namespace test_support {
namespace {

// This binary runs in its namespace (support/main/NetNamespaceMain.cc):
// loopback is its one interface, up, and no route leads anywhere else.
TEST(NetNamespaceTest, TheBinaryRunsWithLoopbackAlone) {
  std::vector<std::string> names;
  struct if_nameindex* interfaces = ::if_nameindex();
  // The array ends with an entry of index 0; a null array leaves names empty, which fails the
  // comparison.
  for (const struct if_nameindex* entry = interfaces; entry != nullptr && entry->if_index != 0;
       ++entry) {
    names.push_back(entry->if_name);
  }
  ::if_freenameindex(interfaces);
  EXPECT_EQ(names, std::vector<std::string>{"lo"});

  std::vector<std::string> up;
  ifaddrs* addresses = nullptr;
  ASSERT_EQ(::getifaddrs(&addresses), 0);
  for (const ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address is listed with a null ifa_addr.
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
        (entry->ifa_flags & IFF_UP) != 0) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof(text));
      up.push_back(text);
    }
  }
  ::freeifaddrs(addresses);
  EXPECT_EQ(up, std::vector<std::string>{"127.0.0.1"});

  const int fd = bindLoopback(SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in away{};
  away.sin_family = AF_INET;
  away.sin_port = htons(9);
  ::inet_pton(AF_INET, "192.0.2.1", &away.sin_addr);
  EXPECT_LT(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&away), sizeof(away)), 0);
  // errno is read before close(), which could overwrite it.
  EXPECT_EQ(errno, ENETUNREACH);
  ::close(fd);
}

}  // namespace
}  // namespace test_support
