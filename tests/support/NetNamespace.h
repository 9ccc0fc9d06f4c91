#pragma once

// Network namespaces of the test's own. A test binary that carries media
// runs in one holding only loopback, so that the media path gathers
// 127.0.0.1 alone and nothing the test sends can reach another address. A
// test of what the host's interfaces and routes decide makes one on a thread
// of its own, with links and addresses that exist only there.
//
// A namespace belongs to the thread that makes it: unshare(CLONE_NEWNET)
// moves only the calling thread, and threads already running stay where they
// were. A whole binary is therefore moved first thing in main(), before any
// thread exists (runAllTestsInPrivateNetwork, which the main of
// support/main/NetNamespaceMain.cc calls). Threads created afterwards and
// child processes (baresip, kamailio, SIPp) inherit it; it ends once the
// last of them and of its sockets is gone.

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// Brings the loopback interface up with an ioctl (a fresh namespace has it
// down); why it failed, or the empty text.
inline std::string bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::string("no socket for the loopback ioctl: ") + std::strerror(errno);
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string whyNot;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    whyNot = std::string("no loopback interface: ") + std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
      whyNot = std::string("cannot bring loopback up: ") + std::strerror(errno);
    }
  }
  ::close(fd);
  return whyNot;
}

// Moves the calling thread into a fresh network namespace with loopback up;
// why it could not (without CAP_SYS_ADMIN, unshare fails with EPERM), or
// the empty text.
inline std::string enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("no network namespace of its own (unshare: ") + std::strerror(errno) +
           "); the tests of this binary need CAP_SYS_ADMIN";
  }
  return bringLoopbackUp();
}

// Runs body on a thread of its own that first enters a fresh network
// namespace with its loopback up. Returns why no namespace could be made
// here (body then did not run), or the empty text.
inline std::string runInPrivateNetwork(const std::function<void()>& body) {
  std::string whyNot;
  std::thread worker([&body, &whyNot] {
    whyNot = enterPrivateNetwork();
    if (whyNot.empty()) {
      body();
    }
  });
  worker.join();
  return whyNot;
}

// Runs an `ip` command line quietly in the calling thread's namespace (to
// make links and addresses there); true when it succeeded.
inline bool ip(const std::string& arguments) {
  return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool isRunning(const char* name) {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool running = false;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (std::strcmp(entry->ifa_name, name) == 0 && (entry->ifa_flags & IFF_RUNNING) != 0) {
      running = true;
    }
  }
  ::freeifaddrs(interfaces);
  return running;
}

// The carrier of a fresh veth pair comes up in its own time: true once every
// named interface is running, false after five seconds.
inline bool waitUntilRunning(std::initializer_list<const char*> names) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const char* name : names) {
    while (!isRunning(name)) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

// Skips every test of the binary, saying why, when it could not be moved
// into its namespace.
class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  explicit PrivateNetworkEnvironment(std::string whyNot) : mWhyNot(std::move(whyNot)) {}

  void SetUp() override {
    if (!mWhyNot.empty()) {
      GTEST_SKIP() << mWhyNot;
    }
  }

 private:
  const std::string mWhyNot;
};

// The body of a test binary's main(): moves the process (its one thread so
// far) into a private network namespace, then runs every test there.
inline int runAllTestsInPrivateNetwork(int argc, char** argv) {
  const std::string whyNot = enterPrivateNetwork();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment(whyNot));
  return RUN_ALL_TESTS();
}

}  // namespace test_support
