/*
 * Tries the socket helpers on real loopback sockets and checks their effect through plain system
 * calls such as recv, bind and fcntl. The TcpPair fixture connects both ends of a TCP connection
 * in one thread for the reset test, while the other tests open their own datagram sockets or pass
 * INVALID_SOCKET to see the error results.
 */
#include "rutil/Socket.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace resip {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Gives the port in host order, which is how a port chosen by the kernel becomes known. If
// getsockname fails, addr stays zeroed and the result is 0.
uint16_t localPort(Socket fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

bool bindTo(Socket fd, uint16_t port) {
  const sockaddr_in addr = loopback(port);
  return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

// A connected TCP pair on 127.0.0.1; every socket is closed on destruction
// unless a test closed it first.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    mListener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port, which localPort then reads for the connect below.
    ASSERT_TRUE(bindTo(mListener, 0));
    ASSERT_EQ(listen(mListener, 1), 0);
    mClient = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in server = loopback(localPort(mListener));
    // The kernel completes the connection from the listen backlog, so connect returns before
    // accept is called and one thread can do both.
    ASSERT_EQ(connect(mClient, reinterpret_cast<const sockaddr*>(&server), sizeof(server)), 0);
    mServer = accept(mListener, nullptr, nullptr);
    ASSERT_NE(mServer, INVALID_SOCKET);
  }
  void TearDown() override {
    for (Socket fd : {mListener, mClient, mServer}) {
      // An ASSERT that stops SetUp early leaves the later members at INVALID_SOCKET, and TearDown
      // still runs.
      if (fd != INVALID_SOCKET) {
        close(fd);
      }
    }
  }

  Socket mListener = INVALID_SOCKET;
  Socket mClient = INVALID_SOCKET;
  Socket mServer = INVALID_SOCKET;
};

TEST_F(TcpPair, CloseSocketResetsPeerAndFreesThePortAtOnce) {
  const uint16_t clientPort = localPort(mClient);
  ASSERT_EQ(closeSocket(mClient), 0);
  // Without this TearDown would close the same number again, by then perhaps another descriptor.
  mClient = INVALID_SOCKET;

  pollfd readable{mServer, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 5000), 1);
  char byte = 0;
  // An orderly close would make recv return 0; only a reset gives -1 with ECONNRESET.
  EXPECT_EQ(recv(mServer, &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);

  // No TIME_WAIT: the port binds again without SO_REUSEADDR.
  const Socket again = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_TRUE(bindTo(again, clientPort)) << strerror(errno);
  close(again);
}

TEST(SocketTest, CloseOfInvalidSocketFails) {
  EXPECT_EQ(closeSocket(INVALID_SOCKET), -1);
  EXPECT_EQ(getErrno(), EBADF);
}

TEST(SocketTest, CloseSocketAlsoClosesDatagramSockets) {
  const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(fd, INVALID_SOCKET);
  EXPECT_EQ(closeSocket(fd), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(SocketTest, BlockingModeAndReceiveBufferCanBeSet) {
  const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(fd, INVALID_SOCKET);
  ASSERT_TRUE(makeSocketNonBlocking(fd));
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(makeSocketBlocking(fd));
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Linux doubles a requested buffer size for its own bookkeeping, so only a lower bound is
  // checked.
  EXPECT_GE(setSocketRcvBufLen(fd, 16384), 16384);
  closeSocket(fd);

  EXPECT_FALSE(makeSocketNonBlocking(INVALID_SOCKET));
  EXPECT_EQ(setSocketRcvBufLen(INVALID_SOCKET, 65536), -1);
}

}  // namespace
}  // namespace resip
