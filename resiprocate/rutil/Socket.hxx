#pragma once

// Socket type and helpers of the stack. Any thread may call these for a
// socket it owns.

#include <cstdint>

namespace resip {

using Socket = int;

#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

// Process-wide network set-up; nothing is needed on Linux (sends use
// MSG_NOSIGNAL), so it always succeeds.
bool initNetwork();

// False (with errno set) when the flags cannot be read or written.
bool makeSocketNonBlocking(Socket fd);
bool makeSocketBlocking(Socket fd);

// Closes with linger on and a time of 0: a TCP connection is reset at once and
// leaves no TIME_WAIT state, so its port can be bound again right away.
// Returns the result of close(); a failure is logged.
int closeSocket(Socket fd);

// The error of the last failed socket call on this thread.
int getErrno();

// Asks for a receive buffer of buflen bytes; returns the size the kernel
// granted (Linux doubles the request for its bookkeeping), or -1 on failure.
int setSocketRcvBufLen(Socket fd, int buflen);

// What waits in a socket's receive buffer and the limit past which the
// kernel drops what arrives, both as the kernel counts them (with its
// bookkeeping, so more than the payload).
struct ReceiveBufferUse {
  uint64_t bytes = 0;
  uint64_t capacity = 0;
};
// False when the kernel does not tell.
bool getReceiveBufferUse(Socket fd, ReceiveBufferUse& use);

}  // namespace resip
