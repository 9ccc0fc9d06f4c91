#pragma once

#include <cstddef>
#include <cstdint>

namespace resip {

// What a peer may make a stream transport (TCP, TLS) hold: deadlines for
// connections that do not get on, and bounds on their number and on what
// waits in them. The defaults suit a user agent; a server, or a test, sets
// its own through SipStack::setConnectionLimits.
struct ConnectionLimits {
  // A TLS handshake must be done this long after its connection began.
  uint32_t handshakeTimeoutMs = 10000;
  // A message must be complete this long after its first byte arrived
  // (a peer sending one byte a second holds nothing for long).
  uint32_t messageTimeoutMs = 30000;
  // An accepted connection that neither sent nor received anything for this
  // long is closed, unless it carries a keep-alive flow (RFC 5626: the peer
  // pings on it, or the stack does). Long enough for an INVITE that rings.
  uint32_t idleTimeoutMs = 5 * 60 * 1000;
  // Accepted connections one transport keeps. A new one past the bound, or
  // one accepted while the process is out of descriptors, takes the place of
  // the least recently used accepted connection without a keep-alive flow.
  size_t maxAcceptedConnections = 1000;
  // Bytes waiting to be written on one connection. Past the bound the
  // connection is closed and the transactions of what was waiting fail; a
  // single message larger than the bound still goes out on an empty
  // connection. Above half of it the connection's requests are not read, so
  // that a peer that reads its answers slowly slows down its own sending
  // (back-pressure through TCP) while the answers to what it sent before
  // still fit; and a connection above half is closed once its peer took
  // none of its bytes for sendStallTimeoutMs.
  size_t maxSendQueueBytes = 1024 * 1024;
  uint32_t sendStallTimeoutMs = 10000;
  // While the stack's inbound queue holds this many messages, stream
  // connections are not read, so that a peer that pipelines requests waits
  // in its own socket buffers instead of the stack's memory (a connection
  // whose last turn found the queue full still reads once: one read past
  // the bound per connection).
  size_t maxInboundQueue = 1000;
};

}  // namespace resip
