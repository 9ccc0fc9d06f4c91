#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "rutil/Data.hxx"
#include "stack/MethodTypes.hxx"

namespace resip {

class Tuple;

// What the stack needs of a received request before it builds a message of
// it: its method, its top Via's branch and whether its To carries a tag, so
// that a new request can be turned away under overload while
// retransmissions and requests within a dialog still go through; and the
// Via, From, To, Call-ID and CSeq values that a stateless answer copies.
// It reads the plain form only (no folded lines, one From, To, Call-ID and
// CSeq, a CSeq naming the request's method, a sent-by that is a token or an
// IPv6 reference); anything else is left to the full parser. The values are
// views into the bytes read, which must outlive the object. Stateless; any
// thread.
class RequestPreParse {
 public:
  // Via header lines kept for an answer; a request with more is not read.
  static constexpr size_t kMaxViaLines = 8;

  // False when bytes are not a request in the plain form this reads.
  bool read(std::string_view bytes);

  MethodTypes method() const { return mMethod; }
  std::string_view branch() const { return mBranch; }
  // RFC 3261 section 8.1.1.7: the branch alone identifies the transaction.
  bool hasMagicCookie() const;
  bool hasToTag() const { return mHasToTag; }
  std::string_view toTag() const { return mToTag; }

  // The bytes of a response with code and reason that carries the request's
  // Vias (the top one stamped with received and rport for source, RFC 3261
  // section 18.2.1, RFC 3581), From, To (tagged toTag), Call-ID and CSeq,
  // the given extra header lines (each ending in CRLF) and no body.
  Data makeResponse(int code, std::string_view reason, const Tuple& source, std::string_view toTag,
                    std::string_view extraHeaders) const;
  // Where a datagram answer goes (RFC 3261 section 18.2.2, RFC 3581): the
  // source, at the source port when the request asked for rport, else at
  // its sent-by port.
  Tuple datagramTarget(const Tuple& source) const;

 private:
  bool readStartLine(std::string_view line);
  bool readHeader(std::string_view name, std::string_view value);
  bool readTopVia(std::string_view line);
  bool readToTag(std::string_view to);
  bool readCSeq(std::string_view cseq) const;
  void appendTopVia(Data& out, const Tuple& source) const;

  std::string_view mMethodName;
  MethodTypes mMethod = UNKNOWN;
  std::array<std::string_view, kMaxViaLines> mVias{};
  size_t mViaCount = 0;
  std::string_view mTopVia;  // the first value of the first Via line
  std::string_view mSentHost;
  int mSentPort = 0;
  std::string_view mBranch;
  std::string_view mRport;  // the whole rport parameter; empty without one
  std::string_view mFrom;
  std::string_view mTo;
  std::string_view mCallId;
  std::string_view mCSeq;
  bool mHasToTag = false;
  std::string_view mToTag;
};

}  // namespace resip
