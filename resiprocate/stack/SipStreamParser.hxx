#pragma once

#include <cstddef>

#include "rutil/Data.hxx"

namespace resip {

// Frames SIP messages out of a byte stream (TCP, TLS): bytes arrive in any
// split, a read may hold several messages, and each message's body length
// comes from its Content-Length (0 when absent, RFC 3261 section 18.3).
// CRLF keep-alives between messages (RFC 5626 section 3.5.1) are counted and
// skipped. A stream that breaks the framing, or a message larger than the
// limits, puts the parser in a failed state: the connection must be closed.
// Used by one connection on one thread.
class SipStreamParser {
 public:
  static constexpr size_t kDefaultMaxHeaderBytes = 64 * 1024;
  static constexpr size_t kDefaultMaxBodyBytes = 1024 * 1024;

  explicit SipStreamParser(size_t maxHeaderBytes = kDefaultMaxHeaderBytes,
                           size_t maxBodyBytes = kDefaultMaxBodyBytes);

  // Appends received bytes; false once the stream has failed.
  bool addBytes(const char* data, size_t length);
  // The bytes of the next complete message (a view valid until the next
  // addBytes), or false when more bytes are needed or the stream has failed.
  bool nextFrame(Data& frame);
  bool hasFailed() const { return mFailed; }
  // Double-CRLF pings seen since the last call (each wants a CRLF pong).
  size_t takeKeepAlivePings();
  size_t bufferedBytes() const { return mBuffer.size() - mOffset; }

 private:
  void skipKeepAlives();
  // Size of the next complete message at mOffset; false when incomplete or
  // when the framing fails.
  bool frameNext(size_t& total);
  bool findContentLength(const char* start, const char* end, size_t& length) const;
  void compact();

  size_t mMaxHeaderBytes;
  size_t mMaxBodyBytes;
  Data mBuffer;
  size_t mOffset = 0;
  size_t mPings = 0;
  bool mFailed = false;
};

}  // namespace resip
