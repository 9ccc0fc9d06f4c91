/*
 * Turns the kernel's IPv4 address notices into calls on the sink. After a successful open, start
 * runs a thread that polls the socket and the wake-up descriptor, and noticeOfReceive judges what
 * each read brought. close joins that thread before it releases either descriptor, so the loop
 * never polls a closed one.
 */
#include "velto/linux/NetLinkHelperImpl.h"

#include <errno.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "velto/LogLine.h"
#include "velto/linux/NetlinkNotice.h"

namespace Velto {

namespace {

constexpr size_t kReceiveBufferSize = 8192;
// Without a wake-up descriptor the thread looks at the running flag this
// often; with one it sleeps until a notice or close.
constexpr int kWaitPeriodMs = 1000;

// poll rather than select: a host with many open files may hand us a
// descriptor beyond what an fd_set holds.
bool waitReadable(int socket, int wakeFd) {
  pollfd watched[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int timeoutMs = wakeFd >= 0 ? -1 : kWaitPeriodMs;
  // A wake-up alone gives false, as do a timeout and a failed poll, so the loop goes back to test
  // the running flag without reading.
  return poll(watched, wakeFd >= 0 ? 2 : 1, timeoutMs) > 0 && (watched[0].revents & POLLIN);
}

}  // namespace

NetLinkHelperImpl::NetLinkHelperImpl(NetNoticeSink& sink) : sink(sink) {
  address.nl_family = AF_NETLINK;
  address.nl_pad = 0;
  address.nl_pid = 0;
  address.nl_groups = RTMGRP_IPV4_IFADDR;
}

NetLinkHelperImpl::~NetLinkHelperImpl() {
  close();
}

bool NetLinkHelperImpl::open() {
  socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socket < 0) {
    VELTO_LOG_WARNING(<< "Can't create to socket " << std::strerror(errno));
    return false;
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    VELTO_LOG_WARNING(<< "Can't bind socket " << std::strerror(errno));
    closeSocket();
    return false;
  }
  return true;
}

void NetLinkHelperImpl::start() {
  running = true;
  // Made before the thread, which reads wakeFd without a lock. If eventfd fails, wakeFd is -1 and
  // close may wait up to kWaitPeriodMs for the loop to notice.
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread = std::make_unique<std::thread>([this] { recvLoop(); });
}

void NetLinkHelperImpl::close() {
  // Cleared before the wake-up, so the woken thread finds it false and leaves the loop; the other
  // way round it could go on polling.
  running = false;
  if (thread) {
    wake();
    thread->join();
    thread.reset();
  }
  if (wakeFd >= 0) {
    ::close(wakeFd);
    wakeFd = -1;
  }
  closeSocket();
}

void NetLinkHelperImpl::wake() {
  const uint64_t one = 1;
  if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) {
    VELTO_LOG_WARNING(<< "NetLink wake-up failed " << std::strerror(errno));
  }
}

void NetLinkHelperImpl::closeSocket() {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
}

void NetLinkHelperImpl::recvLoop() {
  const vlto_rtc::Location origin = VLTO_FROM_HERE;
  while (running) {
    if (waitReadable(socket, wakeFd)) {
      receiveOne(origin);
    }
  }
  VELTO_LOG_WARNING(<< "NetLink recvLoop end");
}

void NetLinkHelperImpl::receiveOne(const vlto_rtc::Location& origin) {
  uint8_t buffer[kReceiveBufferSize];
  sockaddr_nl source{};
  iovec part{buffer, sizeof buffer};
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Does not block even if the datagram is gone by now, since a thread stuck here would not see
  // the wake-up and close would hang in join.
  const ssize_t result = recvmsg(socket, &message, MSG_DONTWAIT);
  const NetlinkReceive receive{result, errno, message.msg_namelen, source.nl_pid, buffer};
  switch (noticeOfReceive(receive)) {
    case NetlinkNotice::kAddressAdded:
      sink.onNetNotice(origin, true);
      break;
    case NetlinkNotice::kAddressRemoved:
    // The sink knows only added or not, so lost notices are reported the same way as a removal.
    case NetlinkNotice::kRecheck:
      sink.onNetNotice(origin, false);
      break;
    case NetlinkNotice::kNone:
      break;
  }
}

}  // namespace Velto
