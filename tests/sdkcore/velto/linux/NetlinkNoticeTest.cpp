/*
 * Feeds hand-built bytes and receive results to noticeOfDatagram and noticeOfReceive, so no socket
 * is involved. Datagram chains messages whose headers may lie about their length or be cut short,
 * and the first test checks which message decides and where the walk stops. The second keeps one
 * good datagram and varies the error, source length and sender around it.
 */
#include "velto/linux/NetlinkNotice.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace Velto {
namespace {

// Builds datagrams of netlink messages, each padded to four bytes.
class Datagram {
 public:
  // A message of `type` whose header claims `claimedLength` (0: the true
  // length) and that carries `payload` bytes after the header.
  Datagram& message(uint16_t type, uint32_t payload = 0, uint32_t claimedLength = 0) {
    nlmsghdr header{};
    // The length leaves out the padding: a payload of 5 gives 21, while the buffer grows by 24 so
    // that the next header starts on a four-byte boundary.
    header.nlmsg_len = claimedLength != 0 ? claimedLength : sizeof header + payload;
    header.nlmsg_type = type;
    const size_t at = bytes.size();
    // Resizing comes before the copy because it may move the buffer; it also fills payload and
    // padding with zeros.
    bytes.resize(at + NLMSG_ALIGN(sizeof header + payload));
    std::memcpy(bytes.data() + at, &header, sizeof header);
    return *this;
  }
  // Drops bytes from the end without correcting any header, which imitates a truncated datagram.
  Datagram& cut(size_t length) {
    bytes.resize(length);
    return *this;
  }

  std::vector<uint8_t> bytes;
};

TEST(NetlinkNoticeTest, FirstAddressMessageOfADatagramDecides) {
  struct Case {
    const char* what;
    Datagram datagram;
    NetlinkNotice notice;
  };
  // A header takes 16 bytes, so a claimed length of 15 is too small, and 64 exceeds the 24 bytes
  // present. The cut to 20 + 15 keeps the whole link message but one byte less than a second
  // header. Rounding 0xffffffff up to a multiple of four in 32 bits gives 0, which would keep a
  // careless walk on the same message.
  const Case cases[] = {
      {"address added", Datagram().message(RTM_NEWADDR, 8), NetlinkNotice::kAddressAdded},
      {"address removed", Datagram().message(RTM_DELADDR, 8), NetlinkNotice::kAddressRemoved},
      {"first address notice wins", Datagram().message(RTM_DELADDR, 8).message(RTM_NEWADDR, 8),
       NetlinkNotice::kAddressRemoved},
      {"other types skipped", Datagram().message(RTM_NEWLINK, 5).message(RTM_NEWADDR, 8),
       NetlinkNotice::kAddressAdded},
      {"done ends the walk", Datagram().message(NLMSG_DONE).message(RTM_NEWADDR, 8),
       NetlinkNotice::kNone},
      {"error ends the walk", Datagram().message(NLMSG_ERROR, 4).message(RTM_NEWADDR, 8),
       NetlinkNotice::kNone},
      {"no address message", Datagram().message(RTM_NEWROUTE, 12), NetlinkNotice::kNone},
      {"empty", Datagram(), NetlinkNotice::kNone},
      {"shorter than a header", Datagram().message(RTM_NEWADDR).cut(15), NetlinkNotice::kNone},
      {"length under a header", Datagram().message(RTM_NEWADDR, 8, 15), NetlinkNotice::kNone},
      {"length beyond the bytes", Datagram().message(RTM_NEWADDR, 8, 64), NetlinkNotice::kNone},
      {"second message beyond the bytes",
       Datagram().message(RTM_NEWLINK, 4).message(RTM_NEWADDR, 8, 4096), NetlinkNotice::kNone},
      {"trailing bytes too few for a header",
       Datagram().message(RTM_NEWLINK, 4).message(RTM_NEWADDR, 8).cut(20 + 15),
       NetlinkNotice::kNone},
      {"huge length wraps nothing", Datagram().message(RTM_NEWLINK, 4, 0xffffffffu),
       NetlinkNotice::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noticeOfDatagram(c.datagram.bytes.data(), c.datagram.bytes.size()), c.notice);
  }
}

TEST(NetlinkNoticeTest, ReceiveOutcomes) {
  const std::vector<uint8_t> added = Datagram().message(RTM_NEWADDR, 8).bytes;
  const ssize_t size = static_cast<ssize_t>(added.size());
  struct Case {
    const char* what;
    NetlinkReceive receive;
    NetlinkNotice notice;
  };
  // Every case points at the same valid added-address message, so kNone must come from the other
  // fields. ENOBUFS means that notices were dropped, hence the recheck; a nonzero sender id marks
  // a datagram that did not come from the kernel.
  const Case cases[] = {
      {"kernel notice",
       {size, 0, sizeof(sockaddr_nl), 0, added.data()},
       NetlinkNotice::kAddressAdded},
      {"notices lost", {-1, ENOBUFS, 0, 0, added.data()}, NetlinkNotice::kRecheck},
      {"nothing to read", {-1, EAGAIN, 0, 0, added.data()}, NetlinkNotice::kNone},
      {"interrupted", {-1, EINTR, 0, 0, added.data()}, NetlinkNotice::kNone},
      {"odd source length", {size, 0, 8, 0, added.data()}, NetlinkNotice::kNone},
      {"sent by a process",
       {size, 0, sizeof(sockaddr_nl), 4242, added.data()},
       NetlinkNotice::kNone},
      {"empty datagram", {0, 0, sizeof(sockaddr_nl), 0, added.data()}, NetlinkNotice::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noticeOfReceive(c.receive), c.notice);
  }
}

}  // namespace
}  // namespace Velto
