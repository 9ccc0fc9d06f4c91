/*
 * Opens two loopback TCP connections to one transport, a few milliseconds apart, and checks that
 * an idle sweep drops the one used longest ago. The checks then follow the closing outwards: the
 * manager's list and its lookup by address, the notice on the transaction fifo, and what the
 * dropped peer receives.
 */
#include "stack/ConnectionManager.hxx"

#include <gtest/gtest.h>

#include <thread>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/TcpTransport.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

TEST(ConnectionManagerTest, IdleCleanUpClosesTheLeastRecentlyUsedConnectionsFirst) {
  Fifo<TransactionMessage> fifo;
  FdPollGrp pollGrp;
  TcpTransport transport(fifo, 0, V4, "127.0.0.1");
  transport.setPollGrp(&pollGrp);
  ConnectionManager& manager = transport.getConnectionManager();
  LoopbackPeer older(V4, SOCK_STREAM);
  ASSERT_TRUE(older.connectTo(transport.port()));
  ASSERT_TRUE(test::pollUntil(pollGrp, transport, [&] { return manager.size() == 1; }));
  // Connections remember use in milliseconds; the second must be newer.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  LoopbackPeer newer(V4, SOCK_STREAM);
  ASSERT_TRUE(newer.connectTo(transport.port()));
  ASSERT_TRUE(test::pollUntil(pollGrp, transport, [&] { return manager.size() == 2; }));
  const Tuple newerAddress = newer.address(TCP);

  // Both connections are far too fresh for the minimum age, so this sweep must leave both in place
  // for the next one.
  EXPECT_EQ(manager.gc(ConnectionManager::kMinimumGcAgeMs), 0u);
  // With age 0 both qualify; the second argument holds the sweep to one.
  EXPECT_EQ(manager.gc(0, 1), 1u);
  ASSERT_EQ(manager.size(), 1u);
  EXPECT_EQ(manager.getConnections().front()->who(), newerAddress);
  EXPECT_NE(manager.findConnection(newerAddress), nullptr);
  EXPECT_EQ(manager.findConnection(older.address(TCP)), nullptr);

  transport.flushStateMacFifo();
  std::unique_ptr<TransactionMessage> notice = fifo.getNext(0);
  ASSERT_NE(dynamic_cast<ConnectionTerminated*>(notice.get()), nullptr);
  EXPECT_EQ(older.receive(), "");
}

}  // namespace
}  // namespace resip
