#include "stack/ConnectionLimits.hxx"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/rutil/LogCapture.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestCertificates.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/Helper.hxx"
#include "stack/TcpTransport.hxx"
#include "stack/TlsTransport.hxx"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace resip {
namespace {

using Clock = std::chrono::steady_clock;
using test::LoopbackPeer;

std::string options(const std::string& branch, size_t bodySize = 0) {
  return "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=" + branch + "\r\n" +
         test::requestLines() + "Content-Length: " + std::to_string(bodySize) + "\r\n\r\n" +
         std::string(bodySize, 'x');
}

// Whether the transport closed the peer's connection: its socket reads the
// end of the stream (bytes before it are skipped).
bool closedByTransport(const LoopbackPeer& peer) {
  while (peer.readable()) {
    char buffer[4096];
    if (::recv(peer.fd(), buffer, sizeof(buffer), MSG_DONTWAIT) <= 0) {
      return true;
    }
  }
  return false;
}

// A transport of the stack's kind with limits set by the test, run by the
// test thread.
class ConnectionLimitsTest : public ::testing::Test {
 protected:
  template <class T = TcpTransport>
  std::unique_ptr<T> makeTransport(const ConnectionLimits& limits) {
    auto transport = std::make_unique<T>(mFifo, 0, V4, "127.0.0.1");
    transport->setConnectionLimits(limits);
    transport->setPollGrp(&mPollGrp);
    return transport;
  }

  // Runs the transport for about ms, calling each() on every turn.
  void run(
      Transport& transport, int ms, const std::function<void()>& each = [] {}) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      each();
      transport.process();
      mPollGrp.waitAndProcess(5);
    }
  }

  // Runs the transport until done() holds (at most three seconds).
  bool runUntil(Transport& transport, const std::function<bool()>& done) {
    return test::pollUntil(mPollGrp, transport, done);
  }

  template <class Notice>
  size_t countNotices() {
    size_t count = 0;
    while (std::unique_ptr<TransactionMessage> msg = mFifo.getNext(0)) {
      count += dynamic_cast<Notice*>(msg.get()) != nullptr ? 1 : 0;
    }
    return count;
  }

  Fifo<TransactionMessage> mFifo;
  FdPollGrp mPollGrp;
};

// A slowloris, a connection that never sends, one that keeps a flow alive
// with pings and one that sends a request now and then.
TEST_F(ConnectionLimitsTest, SlowAndIdleConnectionsAreClosedAndBusyOnesAndFlowsStay) {
  ConnectionLimits limits;
  limits.messageTimeoutMs = 300;
  limits.idleTimeoutMs = 500;
  auto transport = makeTransport(limits);
  LoopbackPeer slow(V4, SOCK_STREAM);
  LoopbackPeer idle(V4, SOCK_STREAM);
  LoopbackPeer flow(V4, SOCK_STREAM);
  LoopbackPeer busy(V4, SOCK_STREAM);
  for (LoopbackPeer* peer : {&slow, &idle, &flow, &busy}) {
    ASSERT_TRUE(peer->connectTo(transport->port()));
  }
  flow.sendAll("\r\n\r\n");

  const std::string request = options("z9hG4bKslow");
  size_t slowSent = 0;
  auto lastByte = Clock::now();
  auto lastRequest = Clock::now();
  const auto start = Clock::now();
  Clock::duration slowLasted{};
  run(*transport, 1200, [&] {
    const auto now = Clock::now();
    if (now - lastByte >= std::chrono::milliseconds(30) && slowSent < request.size()) {
      slow.sendAll(request.substr(slowSent++, 1));  // one byte at a time
      lastByte = now;
    }
    if (now - lastRequest >= std::chrono::milliseconds(100)) {
      busy.sendAll(options("z9hG4bKbusy"));
      lastRequest = now;
    }
    if (slowLasted == Clock::duration{} && closedByTransport(slow)) {
      slowLasted = now - start;
    }
  });

  EXPECT_GE(slowLasted, std::chrono::milliseconds(300));
  EXPECT_LT(slowLasted, std::chrono::milliseconds(1000));
  EXPECT_TRUE(closedByTransport(idle));
  EXPECT_FALSE(closedByTransport(flow));
  EXPECT_FALSE(closedByTransport(busy));
  EXPECT_EQ(transport->getConnectionManager().size(), 2u);
}

TEST_F(ConnectionLimitsTest, TlsHandshakeThatIsNotFinishedInTimeEndsTheConnection) {
  const test::Credentials own = test::makeSelfSigned("sip.example.test");
  BaseSecurity security;
  security.addDomainCertPEM("sip.example.test", own.certPem);
  security.addDomainPrivateKeyPEM("sip.example.test", own.keyPem);
  ConnectionLimits limits;
  limits.handshakeTimeoutMs = 300;
  TlsTransport transport(mFifo, 0, V4, "127.0.0.1", security, "sip.example.test");
  transport.setConnectionLimits(limits);
  transport.setPollGrp(&mPollGrp);
  LoopbackPeer silent(V4, SOCK_STREAM);
  LoopbackPeer partial(V4, SOCK_STREAM);
  ASSERT_TRUE(silent.connectTo(transport.port()));
  ASSERT_TRUE(partial.connectTo(transport.port()));
  partial.sendAll(std::string("\x16\x03\x01\x02\x00", 5));  // a ClientHello begins

  run(transport, 150);
  EXPECT_EQ(transport.getConnectionManager().size(), 2u);
  ASSERT_TRUE(runUntil(transport, [&] { return transport.getConnectionManager().size() == 0; }));
  EXPECT_TRUE(closedByTransport(silent));
  EXPECT_TRUE(closedByTransport(partial));
}

TEST_F(ConnectionLimitsTest, PastTheBoundTheLeastRecentlyUsedAcceptedConnectionMakesRoom) {
  test::LogCapture log(Log::Warning);
  ConnectionLimits limits;
  limits.maxAcceptedConnections = 3;
  auto transport = makeTransport(limits);
  std::vector<std::unique_ptr<LoopbackPeer>> peers;
  const auto connect = [&] {
    peers.push_back(std::make_unique<LoopbackPeer>(V4, SOCK_STREAM));
    ASSERT_TRUE(peers.back()->connectTo(transport->port()));
  };
  for (size_t accepted = 1; accepted <= 3; ++accepted) {
    connect();
    ASSERT_TRUE(runUntil(
        *transport, [&] { return transport->getConnectionManager().serverCount() == accepted; }));
  }
  peers[0]->sendAll(options("z9hG4bKused"));
  ASSERT_TRUE(runUntil(*transport, [&] { return mFifo.messageAvailable(); }));
  connect();  // peer 1 was used least recently
  ASSERT_TRUE(runUntil(*transport, [&] { return closedByTransport(*peers[1]); }));
  EXPECT_FALSE(closedByTransport(*peers[0]));
  EXPECT_FALSE(closedByTransport(*peers[2]));
  EXPECT_EQ(transport->getConnectionManager().serverCount(), 3u);

  // Flows are not given up for a newcomer: with nothing else to close, the
  // newcomer is refused.
  for (size_t i : {0, 2, 3}) {
    peers[i]->sendAll("\r\n\r\n");
  }
  run(*transport, 50);
  peers.push_back(std::make_unique<LoopbackPeer>(V4, SOCK_STREAM));
  ASSERT_TRUE(peers.back()->connectTo(transport->port()));
  ASSERT_TRUE(runUntil(*transport, [&] { return closedByTransport(*peers.back()); }));
  for (size_t i : {0, 2, 3}) {
    EXPECT_FALSE(closedByTransport(*peers[i])) << i;
  }
  EXPECT_EQ(log.count("reached the limit of 3"), 1u);
}

// A peer that sends requests and never reads the answers.
TEST_F(ConnectionLimitsTest, AConnectionWhosePeerDoesNotReadIsClosedPastItsSendBound) {
  ConnectionLimits limits;
  limits.maxSendQueueBytes = 256 * 1024;
  auto transport = makeTransport(limits);
  LoopbackPeer deaf(V4, SOCK_STREAM);
  ASSERT_TRUE(deaf.connectTo(transport->port()));
  deaf.sendAll(options("z9hG4bKdeaf"));
  std::vector<test::ReceivedSip> received;
  ASSERT_TRUE(runUntil(*transport, [&] {
    test::drainSip(mFifo, received);
    return !received.empty();
  }));

  const Data answer(std::string(64 * 1024, 'a'));
  size_t failures = 0;
  size_t terminations = 0;
  int sent = 0;
  for (; sent < 1000 && terminations == 0; ++sent) {
    transport->send(std::make_unique<SendData>(received[0].source, answer, "tid"));
    transport->process();
    mPollGrp.waitAndProcess(0);
    while (std::unique_ptr<TransactionMessage> msg = mFifo.getNext(0)) {
      failures += dynamic_cast<TransportFailure*>(msg.get()) != nullptr ? 1 : 0;
      terminations += dynamic_cast<ConnectionTerminated*>(msg.get()) != nullptr ? 1 : 0;
    }
  }
  EXPECT_EQ(terminations, 1u);
  // What waited in the connection failed: at most the bound and the answer
  // that went past it.
  EXPECT_GE(failures, 1u);
  EXPECT_LE(failures, 256u / 64u + 1u);
  EXPECT_LT(sent, 1000);
  EXPECT_EQ(transport->getConnectionManager().size(), 0u);
}

// A peer that reads its answers more slowly than they are written: while
// more than half the send bound waits for it, its further requests stay in
// its socket (so that their answers cannot pile up past the bound), and it
// keeps its connection as long as it reads. One that stops reading loses
// the connection once it has taken nothing for the stall time.
TEST_F(ConnectionLimitsTest, ASlowReaderIsHeldBackAndKeepsItsConnectionWhileItReads) {
  struct SlowReaderCase {
    const char* name;
    bool readsOn;
  };
  const SlowReaderCase kSlowReaderCases[] = {{"reads on", true}, {"stops reading", false}};
  for (const SlowReaderCase& c : kSlowReaderCases) {
    SCOPED_TRACE(c.name);
    while (mFifo.getNext(0)) {
      // the end of the previous case's connection
    }
    ConnectionLimits limits;
    limits.maxSendQueueBytes = 256 * 1024;
    limits.sendStallTimeoutMs = 1500;
    auto transport = makeTransport(limits);
    LoopbackPeer reader(V4, SOCK_STREAM);
    ASSERT_TRUE(reader.connectTo(transport->port()));
    reader.sendAll(options("z9hG4bKslowfirst"));
    std::vector<test::ReceivedSip> received;
    std::vector<std::unique_ptr<TransactionMessage>> notices;
    ASSERT_TRUE(runUntil(*transport, [&] {
      test::drainSip(mFifo, received, &notices);
      return !received.empty();
    }));
    const Tuple flow = received[0].source;
    const auto queued = [&] {
      const Connection* connection = transport->getConnectionManager().findConnection(flow);
      return connection == nullptr ? SIZE_MAX : connection->queuedBytes();
    };

    // Answers go out while the reader takes none, until the socket's
    // buffers are full and more than half the bound waits.
    const Data answer(std::string(64 * 1024, 'a'));
    size_t sent = 0;
    while (2 * queued() <= limits.maxSendQueueBytes) {
      ASSERT_LT(sent, 1000 * answer.size());
      transport->send(std::make_unique<SendData>(flow, answer, "tid"));
      sent += answer.size();
      transport->process();
      mPollGrp.waitAndProcess(0);
    }
    ASSERT_LE(queued(), limits.maxSendQueueBytes);

    reader.sendAll(options("z9hG4bKslowheld"));
    for (int turn = 0; turn < 10; ++turn) {
      transport->process();
      mPollGrp.waitAndProcess(1);
    }
    test::drainSip(mFifo, received, &notices);
    EXPECT_EQ(received.size(), 1u) << "a request read while the answers back up";

    size_t read = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    const auto settled = [&] {
      test::drainSip(mFifo, received, &notices);
      return c.readsOn ? received.size() == 2 && read == sent : queued() == SIZE_MAX;
    };
    while (!settled() && Clock::now() < end) {
      while (c.readsOn && reader.readable()) {
        read += reader.receive().size();
      }
      transport->process();
      mPollGrp.waitAndProcess(5);
    }
    const auto count = [&](auto isKind) {
      return std::count_if(notices.begin(), notices.end(),
                           [&](const auto& notice) { return isKind(notice.get()); });
    };
    const auto failures =
        count([](TransactionMessage* m) { return dynamic_cast<TransportFailure*>(m) != nullptr; });
    const auto terminations = count(
        [](TransactionMessage* m) { return dynamic_cast<ConnectionTerminated*>(m) != nullptr; });
    if (c.readsOn) {
      EXPECT_EQ(read, sent);
      EXPECT_EQ(received.size(), 2u);
      EXPECT_NE(queued(), SIZE_MAX) << "the connection was closed";
      EXPECT_EQ(failures + terminations, 0);
    } else {
      EXPECT_EQ(queued(), SIZE_MAX) << "the connection is still open";
      EXPECT_EQ(received.size(), 1u);
      EXPECT_GE(failures, 1);
      EXPECT_EQ(terminations, 1);
    }
  }
}

// A peer that pipelines requests faster than the stack takes them in.
TEST_F(ConnectionLimitsTest, StreamsAreNotReadWhileTheInboundQueueIsFull) {
  ConnectionLimits limits;
  limits.maxInboundQueue = 4;
  auto transport = makeTransport(limits);
  LoopbackPeer pipeliner(V4, SOCK_STREAM);
  ASSERT_TRUE(pipeliner.connectTo(transport->port()));
  std::string requests;
  for (int i = 0; i < 40; ++i) {
    requests += options("z9hG4bKp" + std::to_string(i), 2000);
  }
  pipeliner.sendAll(requests);

  size_t mostQueued = 0;
  run(*transport, 200, [&] { mostQueued = std::max(mostQueued, mFifo.size()); });
  // One read of 8 KB holds four of these requests.
  EXPECT_LE(mostQueued, 4u + 4u);
  std::vector<test::ReceivedSip> received;
  EXPECT_TRUE(runUntil(*transport, [&] {
    test::drainSip(mFifo, received);
    return received.size() == 40;
  }));
}

// Two peers pipeline requests faster than the stack takes them in: while the
// inbound queue is full, the room it makes is shared between them, whichever
// of them the poll reports first. Otherwise one peer's requests wait behind
// the other's for as long as that one keeps sending, and an overloaded stack
// refuses all of that peer's new requests (they waited too long) while it
// admits all of the other's.
TEST_F(ConnectionLimitsTest, StreamsShareTheRoomOfAFullInboundQueue) {
  ConnectionLimits limits;
  limits.maxInboundQueue = 4;
  auto transport = makeTransport(limits);
  constexpr int kEach = 40;
  LoopbackPeer first(V4, SOCK_STREAM);
  LoopbackPeer second(V4, SOCK_STREAM);
  ASSERT_TRUE(first.connectTo(transport->port()));
  ASSERT_TRUE(second.connectTo(transport->port()));
  for (LoopbackPeer* peer : {&first, &second}) {
    std::string requests;
    for (int i = 0; i < kEach; ++i) {
      requests +=
          options("z9hG4bKshare" + std::to_string(peer->port()) + "-" + std::to_string(i), 2000);
    }
    peer->sendAll(requests);
  }

  // The stack takes at most the bound's worth of requests a pass.
  std::vector<test::ReceivedSip> received;
  const auto takePass = [&] {
    for (size_t taken = 0; taken < limits.maxInboundQueue; ++taken) {
      std::unique_ptr<TransactionMessage> msg = mFifo.getNext(0);
      if (!msg) {
        break;
      }
      if (auto* sip = dynamic_cast<SipMessage*>(msg.get())) {
        received.push_back({sip->getTransactionId(), sip->getRawBody(), sip->getSource()});
      }
    }
    return received.size() >= 2 * kEach;
  };
  ASSERT_TRUE(runUntil(*transport, takePass));
  int fromFirst = 0;
  for (size_t i = 0; i < kEach; ++i) {
    fromFirst += received[i].source.getPort() == first.port() ? 1 : 0;
  }
  EXPECT_GE(fromFirst, kEach / 4) << "of the first " << kEach << " requests taken";
  EXPECT_LE(fromFirst, kEach - kEach / 4) << "of the first " << kEach << " requests taken";
}

}  // namespace

// The child of the descriptor-exhaustion test: a stack whose process may
// open only a few more descriptors, serving TCP on the port in
// VELTO_LIMITS_PORT. It answers OPTIONS with 200 until an OPTIONS to
// sip:quit arrives, then prints how often it logged the shortage.
TEST(ConnectionLimitsChild, DISABLED_ServeWithFewDescriptors) {
  const char* port = getenv("VELTO_LIMITS_PORT");
  ASSERT_NE(port, nullptr);
  test::LogCapture log(Log::Warning);
  FdPollGrp pollGrp;
  EventThreadInterruptor interruptor(pollGrp);
  SipStack stack(nullptr, pollGrp, &interruptor);
  test::TestTu tu;
  stack.registerTransactionUser(tu);
  stack.addTransport(TCP, atoi(port), V4, SipStack::StunDisabled, "127.0.0.1");
  EventStackThread thread(stack, interruptor, pollGrp);
  thread.run();
  // Room for ten more descriptors: a new one takes the lowest free number,
  // and the limit bounds that number.
  const int lowestFree = ::open("/dev/null", O_RDONLY);
  ::close(lowestFree);
  const rlimit few{static_cast<rlim_t>(lowestFree + 10), static_cast<rlim_t>(lowestFree + 10)};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  while (std::unique_ptr<SipMessage> request = tu.nextSip(20000)) {
    if (request->header(h_RequestLine).uri().user() == "quit") {
      break;
    }
    stack.send(Helper::makeResponse(*request, 200), &tu);
  }
  printf("shortage warnings: %zu\n", log.count("Out of file descriptors"));
  fflush(stdout);
}

namespace {

// ulimit -n in a child: connections held beyond the process's descriptors
// neither make the stack spin on its listener nor stop it answering.
class DescriptorExhaustionTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens a pipe of its own to check an object's
    // type (UBSan's vptr check): a process out of descriptors fails there.
    GTEST_SKIP() << "a process out of descriptors cannot run under the sanitizers";
#endif
    mChild = test_support::startOnFreePort(
        [](int port) {
          setenv("VELTO_LIMITS_PORT", std::to_string(port).c_str(), 1);
          test_support::ChildProcess::Options options;
          options.captureOutput = true;
          return std::make_unique<test_support::ChildProcess>(
              std::vector<std::string>{"/proc/self/exe", "--gtest_filter=ConnectionLimitsChild.*",
                                       "--gtest_also_run_disabled_tests"},
              options);
        },
        test_support::PortUse::Tcp);
    ASSERT_TRUE(mChild);
    // The child listens before it limits its descriptors and answers only
    // after: connections made earlier would find no limit.
    ASSERT_EQ(ask("ready", 20000), "SIP/2.0 200 OK");
    mIdleDescriptors = takenDescriptors();
  }

  std::string procFile(const std::string& name) const {
    return "/proc/" + std::to_string(mChild.process->pid()) + "/" + name;
  }

  // How many of the numbers the child may give a new descriptor are taken
  // (it may have inherited descriptors numbered above its limit).
  size_t takenDescriptors() const {
    DIR* dir = ::opendir(procFile("fd").c_str());
    if (dir == nullptr) {
      return 0;
    }
    const size_t limit = descriptorLimit();
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
      count += entry->d_name[0] != '.' && std::stoul(entry->d_name) < limit;
    }
    ::closedir(dir);
    return count;
  }

  // The child's limit of open descriptors.
  size_t descriptorLimit() const {
    std::ifstream limits(procFile("limits"));
    std::string line;
    while (std::getline(limits, line)) {
      if (line.rfind("Max open files", 0) == 0) {
        return std::stoul(line.substr(std::string("Max open files").size()));
      }
    }
    return 0;
  }

  // Waits (at most 20 s, the child may be slow on a loaded machine) until
  // done() holds for the child.
  static bool waitFor(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (Clock::now() > end) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The child's CPU time so far, in clock ticks.
  long cpuTicks() const {
    std::ifstream stat(procFile("stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
      if (i == 14 || i == 15) {
        ticks += std::stol(field);  // utime, stime
      }
    }
    return ticks;
  }

  // Connects and, within ms, gets the answer to an OPTIONS to user.
  std::string ask(const std::string& user, int ms = 10000) {
    LoopbackPeer asker(V4, SOCK_STREAM);
    if (!asker.connectTo(mChild.port)) {
      return "no connection";
    }
    asker.sendAll("OPTIONS sip:" + user + "@b SIP/2.0\r\nVia: SIP/2.0/TCP h;rport;branch=z9hG4bK" +
                  user + "\r\n" + test::requestLines() + "Content-Length: 0\r\n\r\n");
    std::string answer;
    for (int waited = 0; waited < ms && answer.empty(); waited += 10) {
      if (asker.readable()) {
        answer = asker.receive();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!answer.empty()) {
      // The child drops a connection whose peer ended it: once it has, its
      // descriptors are as before the question.
      ::shutdown(asker.fd(), SHUT_WR);
      waitFor([&] { return asker.readable() && asker.receive().empty(); });
    }
    return answer.substr(0, answer.find("\r\n"));
  }

  // Opens flows (connections with a keep-alive ping) until the child is out
  // of descriptors, then one more that waits on the listener. Each flow
  // waits for its pong: one taken before its ping arrived would be idle, and
  // closed to make room for the next.
  void holdFlowsBeyondTheLimit() {
    while (takenDescriptors() < descriptorLimit()) {
      ASSERT_LT(mHeld.size(), 100u);
      hold(1, "\r\n\r\n");
      LoopbackPeer& flow = *mHeld.back();
      ASSERT_TRUE(waitFor([&] { return flow.readable(); }));
      ASSERT_EQ(flow.receive(), "\r\n");
    }
    hold(1, "\r\n\r\n");
  }

  // Opens count connections that each send what opens.
  void hold(size_t count, const std::string& opening) {
    for (size_t i = 0; i < count; ++i) {
      mHeld.push_back(std::make_unique<LoopbackPeer>(V4, SOCK_STREAM));
      ASSERT_TRUE(mHeld.back()->connectTo(mChild.port));
      if (!opening.empty()) {
        mHeld.back()->sendAll(opening);
      }
    }
  }

  test_support::PortPeer mChild;
  size_t mIdleDescriptors = 0;
  std::vector<std::unique_ptr<LoopbackPeer>> mHeld;
};

TEST_F(DescriptorExhaustionTest, IdleConnectionsMakeRoomAndFlowsPauseTheListenerWithoutSpinning) {
  // Idle connections beyond the descriptors: the newest take the oldest's
  // places, and a request still gets its answer.
  hold(30, "");
  EXPECT_EQ(ask("first"), "SIP/2.0 200 OK");
  mHeld.clear();
  // Once the child has closed them, the next connection is accepted with
  // descriptors to spare: the shortage ends.
  ASSERT_TRUE(waitFor([&] { return takenDescriptors() <= mIdleDescriptors; }));
  EXPECT_EQ(ask("between"), "SIP/2.0 200 OK");

  // Flows are not closed for newcomers: the listener rests instead of
  // reporting the waiting connections again and again.
  ASSERT_NO_FATAL_FAILURE(holdFlowsBeyondTheLimit());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = cpuTicks() - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "CPU ticks in one second";
  EXPECT_EQ(ask("waiting", 500), "");
  mHeld.clear();
  EXPECT_EQ(ask("after"), "SIP/2.0 200 OK");

  ask("quit", 100);
  const std::string report = mChild.process->output(20000);
  const size_t line = report.find("shortage warnings: ");
  ASSERT_NE(line, std::string::npos) << report;
  // Once per shortage, not once per refused accept.
  EXPECT_EQ(report.substr(line, report.find('\n', line) - line), "shortage warnings: 2") << report;
}

}  // namespace
}  // namespace resip
