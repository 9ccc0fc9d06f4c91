#ifndef VELTO_LINUX_NETLINKHELPERIMPL_H
#define VELTO_LINUX_NETLINKHELPERIMPL_H

#include <linux/netlink.h>

#include <atomic>
#include <memory>
#include <thread>

#include "velto/NetMonitor.h"

namespace Velto {

// Owns the netlink route socket that carries the kernel's IPv4 address
// notices and the thread that reads it.
//
// Threads: open, start and close run under the module mutex; recvLoop is the
// body of the owned thread, which only reads the socket and tells the sink.
class NetLinkHelperImpl {
 public:
  // `sink` is not owned and must outlive this object.
  explicit NetLinkHelperImpl(NetNoticeSink& sink);
  // Closes.
  ~NetLinkHelperImpl();

  NetLinkHelperImpl(const NetLinkHelperImpl&) = delete;
  NetLinkHelperImpl& operator=(const NetLinkHelperImpl&) = delete;

  // Makes the socket and joins the IPv4 address group; false (logged) when
  // that fails, and the helper then stays idle.
  bool open();
  // Starts the thread that reads the socket.
  void start();
  // Wakes and stops the thread, then closes the socket. Safe to repeat.
  void close();

 private:
  void recvLoop();
  void receiveOne(const vlto_rtc::Location& origin);
  void closeSocket();
  void wake();

  NetNoticeSink& sink;
  int socket = -1;
  // Port id 0 lets the kernel choose: a socket auto-bound earlier in the
  // process may already hold the process id.
  sockaddr_nl address{};
  std::atomic<bool> running{true};  // written by close, read by the thread
  // Written by close to end the thread's wait at once.
  int wakeFd = -1;
  std::unique_ptr<std::thread> thread;
};

}  // namespace Velto

#endif
