#ifndef VELTO_LINUX_NETLINKNOTICE_H
#define VELTO_LINUX_NETLINKNOTICE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Velto {

// What one receive on the netlink route socket asks of the monitor.
enum class NetlinkNotice {
  kNone,            // nothing to report
  kAddressAdded,    // the first address notice of the datagram adds one
  kAddressRemoved,  // the first address notice of the datagram removes one
  kRecheck,         // notices were lost: look at the interfaces again
};

// One finished recvmsg on the socket.
struct NetlinkReceive {
  ssize_t result;           // recvmsg's return value
  int error;                // errno when result is negative
  size_t sourceLength;      // length of the source address written
  uint32_t sourcePortId;    // the sender's port id (0: the kernel)
  const uint8_t* datagram;  // the bytes received
};

// Judges one receive: failures other than lost notices, foreign senders and
// malformed datagrams give kNone.
NetlinkNotice noticeOfReceive(const NetlinkReceive& receive);

// The first address notice among the datagram's messages; kNone when the
// walk meets a malformed message, an error or done message, or the end first.
NetlinkNotice noticeOfDatagram(const uint8_t* datagram, size_t length);

}  // namespace Velto

#endif
