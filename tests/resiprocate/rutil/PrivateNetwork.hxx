#pragma once

// A network namespace of the test's own, for tests of what the host's
// interfaces and routes decide. Links and addresses made there exist only
// there and go with it.

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace resip::test {

// Runs an `ip` command line quietly in the calling thread's namespace; true
// when it succeeded.
inline bool ip(const std::string& arguments) {
  return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool isRunning(const char* name) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool running = false;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (std::strcmp(entry->ifa_name, name) == 0 && (entry->ifa_flags & IFF_RUNNING) != 0) {
      running = true;
    }
  }
  freeifaddrs(interfaces);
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

// Runs body on a thread of its own that first enters a fresh network
// namespace with its loopback up. A namespace belongs to the thread that
// makes it; threads and processes started from body inherit it, and it ends
// once the last of them and of its sockets is gone. Returns why no namespace
// could be made here (body then did not run), or the empty text.
inline std::string runInPrivateNetwork(const std::function<void()>& body) {
  std::string whyNot;
  std::thread worker([&body, &whyNot] {
    if (unshare(CLONE_NEWNET) != 0) {
      whyNot = std::string("no network namespace here: ") + std::strerror(errno);
      return;
    }
    if (!ip("link set lo up")) {
      whyNot = "no ip tool here";
      return;
    }
    body();
  });
  worker.join();
  return whyNot;
}

}  // namespace resip::test
