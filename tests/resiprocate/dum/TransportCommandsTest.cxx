/*
 * Checks that commands completed by the stack are executed on the thread that runs the dialog
 * usage manager. The tests hand the stack subclasses of the real commands whose executeCommand()
 * only notes what it saw in a shared Executions, then run the harness until the expected number of
 * notes is there. The notes are compared with the transport keys or addresses expected, and their
 * thread ids with the test's own thread.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

#include "dum/CloseTcpConnTransportCmd.hxx"
#include "dum/DetermineSrcInterfaceCmd.hxx"
#include "dum/Postable.hxx"
#include "dum/RemoveTransportCmd.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/ConnectionTerminated.hxx"

namespace resip {
namespace {

// What the commands' executions saw, on the thread that ran them.
struct Executions {
  std::vector<TransportKey> removed;
  std::vector<TransportKey> closed;
  std::vector<Data> sources;
  // One entry for each execution of any kind of command, so a single loop can check them all.
  std::vector<std::thread::id> threads;
};

// Wraps a command that is about one transport. The keys argument picks the list in Executions to
// fill, and the remaining arguments go on to the constructor of Base.
template <class Base>
class Recording : public Base {
 public:
  template <class... Args>
  Recording(Executions& seen, std::vector<TransportKey>& keys, Args&&... args)
      : Base(std::forward<Args>(args)...), mSeen(seen), mKeys(keys) {}
  void executeCommand() override {
    // Base is a template parameter, so without this-> the compiler would not look for the
    // inherited getTransportKey() there.
    mKeys.push_back(this->getTransportKey());
    mSeen.threads.push_back(std::this_thread::get_id());
  }

 private:
  Executions& mSeen;
  std::vector<TransportKey>& mKeys;
};

class RecordingSource : public DetermineSrcInterfaceCmd {
 public:
  RecordingSource(Executions& seen, DialogUsageManager& dum, std::shared_ptr<UserProfile> profile,
                  TransportKey key)
      : DetermineSrcInterfaceCmd(dum, std::move(profile), key), mSeen(seen) {}
  void executeCommand() override {
    // The source is what the stack found out, so it is read on execution and not when the command
    // is built.
    mSeen.sources.push_back(getSource());
    mSeen.threads.push_back(std::this_thread::get_id());
  }

 private:
  Executions& mSeen;
};

class TerminationListener : public Postable {
 public:
  void post(std::unique_ptr<Message> message) override {
    // The manager may post messages of other kinds; those are ignored and freed on return.
    if (auto* ended = dynamic_cast<ConnectionTerminated*>(message.get())) {
      keys.push_back(ended->getFlow().getTransportKey());
    }
  }
  std::vector<TransportKey> keys;
};

class TransportCommandsTest : public ::testing::Test {
 protected:
  Transport* add(TransportType type, TransportKey key) {
    // Port 0 leaves the choice to the system, so tests ask the transport for its port. The key is
    // chosen by the caller, which lets a test name the transport in commands and expectations.
    return mHarness.stack().addTransport(type, 0, V4, SipStack::StunDisabled, "127.0.0.1",
                                         Data::Empty, Data::Empty, BaseSecurity::SSLv23, 0,
                                         Data::Empty, Data::Empty, BaseSecurity::None, false, key);
  }
  std::unique_ptr<Message> removed(TransportKey key) {
    return std::make_unique<Recording<RemoveTransportCmd>>(mSeen, mSeen.removed, mHarness.dum(),
                                                           key);
  }
  std::unique_ptr<Message> closed(TransportKey key) {
    return std::make_unique<Recording<CloseTcpConnTransportCmd>>(mSeen, mSeen.closed,
                                                                 mHarness.dum(), key);
  }
  // To be called on the thread that runs the harness. It passes when nothing was executed, so the
  // tests check the number of executions first.
  void expectAllRanOnTheManagersThread() {
    for (const std::thread::id& thread : mSeen.threads) {
      EXPECT_EQ(thread, std::this_thread::get_id());
    }
  }

  test::DumHarness mHarness;
  Executions mSeen;
};

TEST_F(TransportCommandsTest, RemovalAndCloseCompletionsRunOnTheManagersThread) {
  Transport* tcp = add(TCP, 54);
  add(UDP, 52);
  TerminationListener listener;
  mHarness.dum().registerForConnectionTermination(&listener);

  test::LoopbackPeer peer(V4, SOCK_STREAM);
  ASSERT_TRUE(peer.connectTo(tcp->port()));
  // Once the stack has taken the connection, closing it ends it.
  peer.sendAll("\r\n\r\n");
  // A double CRLF is the keep-alive ping of SIP over TCP and a single CRLF its answer, so
  // receiving one proves that the stack has the connection.
  ASSERT_EQ(peer.receive(), "\r\n");

  SipStack& stack = mHarness.stack();
  stack.removeTransport(52, removed(52));
  // No transport has key 99, yet its completion is expected as well: a removal that finds nothing
  // still reports back.
  stack.removeTransport(99, removed(99));
  stack.closeTcpConnTransport(54, closed(54));
  // The close command completing and the connection ending are reported separately, so both are
  // waited for.
  ASSERT_TRUE(mHarness.runUntil([this, &listener] {
    return mSeen.removed.size() == 2 && mSeen.closed.size() == 1 && !listener.keys.empty();
  }));
  EXPECT_EQ(mSeen.removed, (std::vector<TransportKey>{52, 99}));
  EXPECT_EQ(mSeen.closed, (std::vector<TransportKey>{54}));
  EXPECT_EQ(listener.keys, (std::vector<TransportKey>{54}));
  expectAllRanOnTheManagersThread();
  // The manager was given a pointer to a local variable, so it has to let go of it before the test
  // returns.
  mHarness.dum().unregisterForConnectionTermination(&listener);
}

TEST_F(TransportCommandsTest, SourceInterfaceIsAskedTowardsTheOutboundProxyElseTheFromUri) {
  add(UDP, 51);
  std::shared_ptr<UserProfile> direct = mHarness.makeProfile("<sip:alice@127.0.0.1:5099>");
  // The From host differs from the proxy's, so the target shows which of the two was used: bob's
  // must be the proxy on port 5098, while alice, who has no proxy, gets her From URI with port
  // 5099.
  std::shared_ptr<UserProfile> proxied = mHarness.makeProfile("<sip:bob@192.0.2.9>");
  proxied->setOutboundProxy(Uri("sip:127.0.0.1:5098;transport=udp"));
  // These commands are never handed to the stack; the target is already known from the profile.
  EXPECT_EQ(DetermineSrcInterfaceCmd(mHarness.dum(), direct, 51).sourceTarget(),
            Uri("sip:alice@127.0.0.1:5099"));
  EXPECT_EQ(DetermineSrcInterfaceCmd(mHarness.dum(), proxied, 51).sourceTarget(),
            Uri("sip:127.0.0.1:5098;transport=udp"));

  for (const auto& profile : {direct, proxied}) {
    mHarness.stack().determineSourceInterface(
        std::make_unique<RecordingSource>(mSeen, mHarness.dum(), profile, 51));
  }
  ASSERT_TRUE(mHarness.runUntil([this] { return mSeen.sources.size() == 2; }));
  EXPECT_EQ(mSeen.sources, (std::vector<Data>{"127.0.0.1", "127.0.0.1"}));
  expectAllRanOnTheManagersThread();
}

}  // namespace
}  // namespace resip
