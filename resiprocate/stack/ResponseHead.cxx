#include "stack/ResponseHead.hxx"

#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ResponseHead::ResponseHead(const SipMessage& request)
    : mToHasTag(request.header(h_To).exists(p_tag)) {
  if (!request.exists(h_Vias) || !request.exists(h_From) || !request.exists(h_CallId) ||
      !request.exists(h_CSeq)) {
    throw SipMessage::Exception("A request without the headers a response repeats", __FILE__,
                                __LINE__);
  }
  request.encodeHeader(Headers::Via, mLines);
  request.encodeHeader(Headers::From, mLines);
  request.encodeHeader(Headers::CallID, mLines);
  request.encodeHeader(Headers::CSeq, mLines);
  request.header(h_To).encode(mTo);
  request.encodeHeader(Headers::Timestamp, mTimestamp);
}

Data ResponseHead::response(int code, const Data& toTag, const Data& extraLines) const {
  Data reason;
  Helper::getResponseCodeReason(code, reason);
  Data out;
  out.reserve(mLines.size() + mTo.size() + mTimestamp.size() + extraLines.size() + 96);
  out += "SIP/2.0 ";
  out.appendDecimal(static_cast<uint64_t>(code));
  out += ' ';
  out += reason;
  out += "\r\n";
  out += mLines;
  out += "To: ";
  out += mTo;
  if (code > 100 && !mToHasTag && !toTag.empty()) {
    out += ";tag=";
    out += toTag;
  }
  out += "\r\n";
  if (code == 100) {
    out += mTimestamp;
  }
  out += extraLines;
  out += "Content-Length: 0\r\n\r\n";
  return out;
}

}  // namespace resip
