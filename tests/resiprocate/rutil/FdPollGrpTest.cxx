/*
 * Checks the poll group that waits on sockets and calls the item registered for each. Real UDP
 * sockets on loopback supply the events, and recording items count the calls and keep the last
 * mask. The parameterised tests run once for IPv4 and once for IPv6; the others cover refused
 * registrations and, in debug builds, the thread that may register. An event reaches an item only
 * through waitAndProcess, so each test drives the loop itself.
 */
#include "rutil/FdPollGrp.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace resip {
namespace {

// Counts its calls and then runs an optional hook. The count and mask are stored first, so they
// are already up to date when the hook changes the group.
class RecordingItem : public FdPollItemIf {
 public:
  void processPollEvent(FdPollEventMask mask) override {
    ++calls;
    lastMask = mask;
    if (onEvent) {
      onEvent();
    }
  }
  int calls = 0;
  FdPollEventMask lastMask = 0;
  std::function<void()> onEvent;
};

// A bound UDP socket on the loopback address of one family, port 0.
class LoopbackUdp {
 public:
  // mFamily is declared before mFd and so is set first; address() in the body relies on it.
  explicit LoopbackUdp(int family) : mFamily(family), mFd(socket(family, SOCK_DGRAM, 0)) {
    sockaddr_storage addr = address(0);
    bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    // Binding to port 0 lets the kernel choose a free port, which has to be read back before a
    // peer can send here.
    getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &length);
    mPort = mFamily == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port)
                               : ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
  }
  ~LoopbackUdp() { close(mFd); }

  Socket fd() const { return mFd; }
  void sendTo(const LoopbackUdp& peer, const std::string& text) const {
    const sockaddr_storage addr = peer.address(peer.mPort);
    sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&addr),
           sizeof(addr));
  }

 private:
  sockaddr_storage address(uint16_t port) const {
    // sockaddr_storage is large enough for either family, and zeroing it clears the fields that
    // are not set below.
    sockaddr_storage storage{};
    if (mFamily == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v4.sin_port = htons(port);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      v6.sin6_port = htons(port);
    }
    return storage;
  }

  int mFamily;
  Socket mFd;
  uint16_t mPort = 0;
};

class FdPollGrpTest : public ::testing::TestWithParam<int> {
 protected:
  // Waits in small steps, at most about two seconds, until done() holds.
  bool pollUntil(const std::function<bool()>& done) {
    // The condition is tested before each wait, so one that already holds costs no poll.
    for (int i = 0; i < 200 && !done(); ++i) {
      mGroup.waitAndProcess(10);
    }
    return done();
  }

  FdPollGrp mGroup;
};

TEST_P(FdPollGrpTest, ReadableDatagramReachesItsItemOnly) {
  LoopbackUdp receiver(GetParam());
  LoopbackUdp quiet(GetParam());
  RecordingItem receiverItem;
  RecordingItem quietItem;
  ASSERT_TRUE(mGroup.addPollItem(receiver.fd(), FPEM_Read, &receiverItem).isValid());
  ASSERT_TRUE(mGroup.addPollItem(quiet.fd(), FPEM_Read, &quietItem).isValid());
  // With nothing sent yet, a wait of 0 ms returns at once and reports no work.
  EXPECT_FALSE(mGroup.waitAndProcess(0));

  quiet.sendTo(receiver, "ping");
  ASSERT_TRUE(pollUntil([&] { return receiverItem.calls > 0; }));
  // Other bits may be set along with the read bit, so only that bit is compared.
  EXPECT_EQ(receiverItem.lastMask & FPEM_Read, FPEM_Read);
  EXPECT_EQ(quietItem.calls, 0);
}

TEST_P(FdPollGrpTest, ItemRemovedEarlierInTheSameBatchIsNotCalled) {
  LoopbackUdp first(GetParam());
  LoopbackUdp second(GetParam());
  RecordingItem firstItem;
  RecordingItem secondItem;
  FdPollItemHandle firstHandle = mGroup.addPollItem(first.fd(), FPEM_Read, &firstItem);
  FdPollItemHandle secondHandle = mGroup.addPollItem(second.fd(), FPEM_Read, &secondItem);
  // Whichever runs first removes the other, as a transport does when one
  // connection's event ends another.
  firstItem.onEvent = [&] { mGroup.delPollItem(secondHandle); };
  secondItem.onEvent = [&] { mGroup.delPollItem(firstHandle); };
  first.sendTo(second, "a");
  second.sendTo(first, "b");
  // Both are readable before the wait, so both events come in one batch.
  usleep(20000);
  // A single call on purpose: a second one could not show whether an event already fetched in the
  // same batch is dropped.
  mGroup.waitAndProcess(100);
  // The order within a batch is left open, so the sum is checked: one item ran, and the other was
  // removed before its turn.
  EXPECT_EQ(firstItem.calls + secondItem.calls, 1);
}

TEST_P(FdPollGrpTest, ModifiedMaskReportsWritable) {
  LoopbackUdp udp(GetParam());
  RecordingItem item;
  FdPollItemHandle handle = mGroup.addPollItem(udp.fd(), FPEM_Read, &item);
  EXPECT_FALSE(mGroup.waitAndProcess(0));
  // An idle UDP socket is writable straight away. Watching for reading alone reported nothing
  // above, so the event that follows comes from the new mask.
  mGroup.modPollItem(handle, FPEM_Read | FPEM_Write);
  ASSERT_TRUE(pollUntil([&] { return item.calls > 0; }));
  EXPECT_EQ(item.lastMask & FPEM_Write, FPEM_Write);
  mGroup.delPollItem(handle);
  item.calls = 0;
  // The socket is still writable, so silence here shows that the removal took effect.
  EXPECT_FALSE(mGroup.waitAndProcess(0));
  EXPECT_EQ(item.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, FdPollGrpTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Turns the family into a readable suffix, so the test names end in V4
                           // or V6.
                           return info.param == AF_INET ? "V4" : "V6";
                         });

TEST(FdPollGrpRegistrationTest, RefusesSecondRegistrationAndBadInput) {
  FdPollGrp group;
  LoopbackUdp udp(AF_INET);
  RecordingItem item;
  EXPECT_TRUE(group.addPollItem(udp.fd(), FPEM_Read, &item).isValid());
  // A descriptor can be registered once; the second attempt yields an invalid handle even with the
  // same item.
  EXPECT_FALSE(group.addPollItem(udp.fd(), FPEM_Read, &item).isValid());
  EXPECT_FALSE(group.addPollItem(-1, FPEM_Read, &item).isValid());
  EXPECT_FALSE(group.addPollItem(udp.fd() + 1000, FPEM_Read, nullptr).isValid());
  // A default handle refers to no registration, and removing it must leave the group usable.
  group.delPollItem(FdPollItemHandle());
  EXPECT_GE(group.getEPollFd(), 0);
}

}  // namespace
}  // namespace resip

namespace resip {
namespace {

#ifndef NDEBUG
// Before the first wait the group has no loop thread to compare with. Once waitAndProcess has run,
// here on the test's thread, a registration from another thread gets an invalid handle.
TEST(FdPollGrpThreadTest, RegistrationFromAForeignThreadIsRefusedOnceTheLoopRuns) {
  FdPollGrp group;
  LoopbackUdp before(AF_INET);
  LoopbackUdp after(AF_INET);
  RecordingItem item;
  EXPECT_TRUE(group.addPollItem(before.fd(), FPEM_Read, &item).isValid());
  group.waitAndProcess(0);
  bool refused = false;
  std::thread foreign(
      [&] { refused = !group.addPollItem(after.fd(), FPEM_Read, &item).isValid(); });
  // The join orders the write to refused before the read below, so a plain bool is enough.
  foreign.join();
  EXPECT_TRUE(refused);
  // The refused attempt left nothing behind: the same descriptor is accepted from the loop's own
  // thread.
  EXPECT_TRUE(group.addPollItem(after.fd(), FPEM_Read, &item).isValid());
}
#endif

}  // namespace
}  // namespace resip
