#include "velto/linux/NetlinkNotice.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace Velto {

namespace {

// The datagram may sit at any address, so headers are copied out.
nlmsghdr headerAt(const uint8_t* at) {
  nlmsghdr header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

size_t alignedLength(uint32_t length) {
  return (static_cast<size_t>(length) + NLMSG_ALIGNTO - 1) &
         ~static_cast<size_t>(NLMSG_ALIGNTO - 1);
}

bool fitsIn(const nlmsghdr& header, size_t remaining) {
  return header.nlmsg_len >= sizeof(nlmsghdr) && header.nlmsg_len <= remaining;
}

}  // namespace

NetlinkNotice noticeOfDatagram(const uint8_t* datagram, size_t length) {
  size_t offset = 0;
  while (length - offset >= sizeof(nlmsghdr)) {
    const nlmsghdr header = headerAt(datagram + offset);
    if (!fitsIn(header, length - offset)) {
      return NetlinkNotice::kNone;
    }
    switch (header.nlmsg_type) {
      case NLMSG_ERROR:
      case NLMSG_DONE:
        return NetlinkNotice::kNone;
      case RTM_NEWADDR:
        return NetlinkNotice::kAddressAdded;
      case RTM_DELADDR:
        return NetlinkNotice::kAddressRemoved;
      default:
        break;
    }
    offset += alignedLength(header.nlmsg_len);
    if (offset > length) {
      return NetlinkNotice::kNone;
    }
  }
  return NetlinkNotice::kNone;
}

NetlinkNotice noticeOfReceive(const NetlinkReceive& receive) {
  if (receive.result < 0) {
    // The socket's buffer overflowed and notices were dropped; the interfaces
    // may have changed without a notice reaching us.
    return receive.error == ENOBUFS ? NetlinkNotice::kRecheck : NetlinkNotice::kNone;
  }
  // Only the kernel reports address changes; anything else is foreign.
  if (receive.sourceLength != sizeof(sockaddr_nl) || receive.sourcePortId != 0) {
    return NetlinkNotice::kNone;
  }
  return noticeOfDatagram(receive.datagram, static_cast<size_t>(receive.result));
}

}  // namespace Velto
