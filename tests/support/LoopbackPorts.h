#pragma once

// Ports on loopback for tests that run in parallel with others. A socket of
// our own binds port 0 and reads its port back; a peer that cannot be told
// to do so (SIPp, dnsmasq, kamailio) is started on a port free a moment ago
// through startOnFreePort, which tries again when another process took the
// port in between.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace test_support {

// Which sockets a peer listens with on its port.
enum class PortUse { Udp, Tcp, UdpAndTcp };

// A socket of type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 or ::1 on
// port (0: any); -1 when the bind fails.
inline int bindLoopback(int type, int port, int family = AF_INET) {
  const int fd = ::socket(family, type, 0);
  sockaddr_storage storage{};
  socklen_t length = sizeof(sockaddr_in);
  if (family == AF_INET6) {
    auto& addr = reinterpret_cast<sockaddr_in6&>(storage);
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    auto& addr = reinterpret_cast<sockaddr_in&>(storage);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
  }
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

inline int boundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  // The port sits at the same offset in both families.
  return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

// Whether a bind of the port for use fails right now (someone holds it).
inline bool portHeld(int port, PortUse use, int family = AF_INET) {
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    if ((type == SOCK_DGRAM && use == PortUse::Tcp) ||
        (type == SOCK_STREAM && use == PortUse::Udp)) {
      continue;
    }
    const int probe = bindLoopback(type, port, family);
    if (probe < 0) {
      return true;
    }
    ::close(probe);
  }
  return false;
}

// A port free for use on loopback a moment ago (-1 if none was found). Only
// for a peer that cannot bind port 0 itself, and then through
// startOnFreePort.
inline int freePort(PortUse use, int family = AF_INET) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int first = bindLoopback(use == PortUse::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0, family);
    if (first < 0) {
      continue;
    }
    const int port = boundPort(first);
    ::close(first);
    if (!portHeld(port, use, family)) {
      return port;
    }
  }
  return -1;
}

// A loopback port held by sockets that neither read nor listen: datagrams
// sent to it go unanswered and TCP connections to it are refused. For tests
// that need a peer that is silent or absent; free again when this goes.
class QuietPort {
 public:
  explicit QuietPort(PortUse use, int family = AF_INET) {
    for (int attempt = 0; attempt < 50 && mPort < 0; ++attempt) {
      const int first = bindLoopback(use == PortUse::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0, family);
      if (first < 0) {
        continue;
      }
      const int port = boundPort(first);
      const int second = use == PortUse::UdpAndTcp ? bindLoopback(SOCK_STREAM, port, family) : -1;
      if (use == PortUse::UdpAndTcp && second < 0) {
        ::close(first);
        continue;
      }
      mFds[0] = first;
      mFds[1] = second;
      mPort = port;
    }
  }
  ~QuietPort() {
    for (int fd : mFds) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  QuietPort(const QuietPort&) = delete;
  QuietPort& operator=(const QuietPort&) = delete;

  int port() const { return mPort; }

 private:
  int mFds[2] = {-1, -1};
  int mPort = -1;
};

// The inodes of the sockets bound to port in one of the kernel's tables
// (udp, tcp6, ...) of the calling thread's network namespace, which may not
// be the process's (/proc/net shows the main thread's); TCP sockets only
// while listening.
inline std::set<std::string> socketInodes(const std::string& table, int port) {
  std::set<std::string> inodes;
  std::ifstream in("/proc/thread-self/net/" + table);
  std::string line;
  std::getline(in, line);  // the column titles
  const bool tcp = table.compare(0, 3, "tcp") == 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    if (!tcp || state == "0A") {
      inodes.insert(inode);
    }
  }
  return inodes;
}

// Whether the process holds a socket on port for use: another process that
// took the port in between does not count.
inline bool processHoldsPort(pid_t pid, int port, PortUse use, int family = AF_INET) {
  const std::string six = family == AF_INET6 ? "6" : "";
  std::set<std::string> wanted;
  if (use != PortUse::Tcp) {
    wanted = socketInodes("udp" + six, port);
  }
  if (use != PortUse::Udp) {
    const std::set<std::string> tcp = socketInodes("tcp" + six, port);
    if (tcp.empty() || (use == PortUse::UdpAndTcp && wanted.empty())) {
      return false;
    }
    wanted.insert(tcp.begin(), tcp.end());
  }
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fdDir.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool held = false;
  while (dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string link = fdDir + "/" + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0) {
      const std::string text(target);
      if (text.compare(0, 8, "socket:[") == 0 &&
          wanted.count(text.substr(8, text.size() - 9)) != 0) {
        held = true;
        break;
      }
    }
  }
  ::closedir(dir);
  return held;
}

// Waits (at most ms) until the child holds the port, which is when it is
// ready; false when it ended first or never did.
inline bool waitUntilHeld(ChildProcess& child, int port, PortUse use, int family = AF_INET,
                          int ms = 5000) {
  for (int waited = 0; waited < ms && child.alive(); waited += 10) {
    if (processHoldsPort(child.pid(), port, use, family)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A peer started on a free port and holding it.
struct PortPeer {
  std::unique_ptr<ChildProcess> process;
  int port = -1;
  explicit operator bool() const { return process != nullptr; }
};

// Starts a peer with start(port) (returning its ChildProcess) on a free port
// and waits until it holds it. The port is chosen before the peer binds it,
// so another test can get in between; the peer then fails to bind and ends,
// and a new port is tried (at most attempts times). Empty on failure.
template <typename Start>
PortPeer startOnFreePort(Start start, PortUse use, int family = AF_INET, int attempts = 5) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const int port = freePort(use, family);
    std::unique_ptr<ChildProcess> process = start(port);
    if (process != nullptr && waitUntilHeld(*process, port, use, family)) {
      return PortPeer{std::move(process), port};
    }
  }
  return PortPeer{};
}

}  // namespace test_support
