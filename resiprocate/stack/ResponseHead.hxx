#pragma once

#include "rutil/Data.hxx"

namespace resip {

class SipMessage;

// The header lines every response to a request repeats (RFC 3261 section
// 8.2.6.2: the Vias, From, To, Call-ID and CSeq), kept as the request's
// bytes, and the responses the transaction layer sends on its own (100
// Trying, 503) written from them without building a message. Stack thread.
class ResponseHead {
 public:
  // Throws SipMessage::Exception when the request lacks one of those
  // headers, and ParseException when its To does not parse.
  explicit ResponseHead(const SipMessage& request);

  // The bytes of a response with code. Unless it is a 100, its To gets
  // toTag where the request's To has no tag; a 100 carries the request's
  // Timestamp (RFC 3261 section 8.2.6.1). extraLines (each with its CRLF)
  // go before the Content-Length.
  Data response(int code, const Data& toTag, const Data& extraLines = Data::Empty) const;

  // What the head holds, for the transaction's memory.
  size_t size() const { return mLines.size() + mTo.size() + mTimestamp.size(); }

 private:
  Data mLines;  // the Vias, From, Call-ID and CSeq lines
  Data mTo;     // the To value, without name and line end
  bool mToHasTag;
  Data mTimestamp;  // the Timestamp lines, if any
};

}  // namespace resip
