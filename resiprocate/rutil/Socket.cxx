/*
 * Wraps the Linux socket calls for blocking mode, closing, error lookup and the size and fill
 * level of the receive buffer. Both mode setters share one read-modify-write of the descriptor's
 * status flags.
 */
#include "rutil/Socket.hxx"

#include <errno.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rutil/Logger.hxx"

namespace resip {

namespace {

bool setStatusFlag(Socket fd, int flag, bool on) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags == -1) {
    return false;
  }
  // The other status flags are kept, and F_SETFL is skipped when nothing would change.
  const int wanted = on ? (flags | flag) : (flags & ~flag);
  return wanted == flags || fcntl(fd, F_SETFL, wanted) != -1;
}

}  // namespace

bool initNetwork() {
  return true;
}

bool makeSocketNonBlocking(Socket fd) {
  return setStatusFlag(fd, O_NONBLOCK, true);
}

bool makeSocketBlocking(Socket fd) {
  return setStatusFlag(fd, O_NONBLOCK, false);
}

int closeSocket(Socket fd) {
  // Best effort: a socket that takes no linger option (not a stream socket)
  // is still closed.
  const linger resetOnClose{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof(resetOnClose));
  const int result = close(fd);
  if (result != 0) {
    // Taken before the log statement, whose own calls may overwrite errno.
    const int error = getErrno();
    InfoLog(<< "Failed to shutdown socket " << fd << " : " << strerror(error));
  }
  return result;
}

int getErrno() {
  return errno;
}

int setSocketRcvBufLen(Socket fd, int buflen) {
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buflen, sizeof(buflen)) != 0) {
    ErrLog(<< "Could not set receive buffer of socket " << fd << " to " << buflen << ": "
           << strerror(getErrno()));
    return -1;
  }
  // Read back because the kernel may cap the request without reporting a failure.
  int granted = 0;
  socklen_t length = sizeof(granted);
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) {
    return -1;
  }
  return granted;
}

bool getReceiveBufferUse(Socket fd, ReceiveBufferUse& use) {
  uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof(memory);
  // The kernel sets length to the bytes it filled in. An answer that ends before the
  // SK_MEMINFO_RCVBUF entry is refused, so a zero left by the initialiser is not taken for a
  // limit.
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
      length <= SK_MEMINFO_RCVBUF * sizeof(uint32_t)) {
    return false;
  }
  use.bytes = memory[SK_MEMINFO_RMEM_ALLOC];
  use.capacity = memory[SK_MEMINFO_RCVBUF];
  return true;
}

}  // namespace resip
