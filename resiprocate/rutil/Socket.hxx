#pragma once

// Socket type and helpers of the stack. Any thread may call these for a
// socket it owns.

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

}  // namespace resip
