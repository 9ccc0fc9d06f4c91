#include "stack/ReceivedMessageCheck.hxx"

#include <cstring>

#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// Every transaction and dialog reads these; each appears exactly once.
const HeaderBase* const kIdentifying[] = {&h_From, &h_To, &h_CallId, &h_CSeq};
// Read by the stack or its transaction users whenever a request holds them.
// In a response they are the transaction user's to judge: a final response
// is not lost over a header it may not even read.
const HeaderBase* const kOptionalSingle[] = {&h_MaxForwards, &h_Expires};
const HeaderBase* const kOptionalMulti[] = {&h_Contacts, &h_Routes, &h_RecordRoutes};

Data headerName(const HeaderBase& h) {
  return Headers::getHeaderName(h.getTypeNum());
}

// "Missing", "Multiple" or "Malformed" and the header's name; empty when it
// is there once and parses.
Data singleValueFault(const SipMessage& msg, const HeaderBase& h) {
  const size_t values = msg.count(h);
  if (values == 0) {
    return "Missing " + headerName(h) + " header";
  }
  if (values > 1) {
    return "Multiple " + headerName(h) + " headers";
  }
  try {
    msg.parseHeader(h);
  } catch (const BaseException&) {
    return "Malformed " + headerName(h) + " header";
  }
  return Data::Empty;
}

Data parseFault(const SipMessage& msg, const HeaderBase& h) {
  try {
    msg.parseHeader(h);
  } catch (const BaseException&) {
    return "Malformed " + headerName(h) + " header";
  }
  return Data::Empty;
}

// RFC 3261 section 8.1.1.5: a request's CSeq names its method.
bool cseqMatchesMethod(const SipMessage& request) {
  const RequestLine& line = request.header(h_RequestLine);
  const CSeqCategory& cseq = request.header(h_CSeq);
  if (line.method() != UNKNOWN || cseq.method() != UNKNOWN) {
    return line.method() == cseq.method();
  }
  return line.unknownMethodName() == cseq.unknownMethodName();
}

// The lines of a salvaged request: the header lines that name the
// transaction and the way back.
bool isSalvaged(Headers::Type type) {
  return type == Headers::Via || type == Headers::From || type == Headers::To ||
         type == Headers::CallID || type == Headers::CSeq;
}

const char* lineEnd(const char* p, const char* end) {
  const void* lf = memchr(p, '\n', static_cast<size_t>(end - p));
  return lf != nullptr ? static_cast<const char*>(lf) : end;
}

}  // namespace

ReceivedMessageCheck::Verdict ReceivedMessageCheck::check(const SipMessage& msg) {
  Verdict verdict;
  const bool ack = msg.isRequest() && msg.header(h_RequestLine).method() == ACK;
  const Data& version = msg.isRequest() ? msg.header(h_RequestLine).getSipVersion()
                                        : msg.header(h_StatusLine).getSipVersion();
  if (!isEqualNoCase(version, "SIP/2.0")) {
    // RFC 3261 section 21.5.6.
    verdict.statusCode = 505;
    verdict.reason = "Version Not Supported";
  } else {
    verdict.reason = findFault(msg);
    if (verdict.reason.empty()) {
      return verdict;
    }
    verdict.statusCode = 400;
  }
  // No answer to an answer, nor to an ACK (RFC 3261 section 17.1.1.3).
  verdict.outcome = msg.isRequest() && !ack ? Answer : Drop;
  return verdict;
}

Data ReceivedMessageCheck::findFault(const SipMessage& msg) {
  for (const HeaderBase* h : kIdentifying) {
    Data fault = singleValueFault(msg, *h);
    if (!fault.empty()) {
      return fault;
    }
  }
  Data fault = parseFault(msg, h_Vias);
  if (!fault.empty() || msg.isResponse()) {
    return fault;
  }
  for (const HeaderBase* h : kOptionalSingle) {
    fault = msg.exists(*h) ? singleValueFault(msg, *h) : Data::Empty;
    if (!fault.empty()) {
      return fault;
    }
  }
  for (const HeaderBase* h : kOptionalMulti) {
    fault = parseFault(msg, *h);
    if (!fault.empty()) {
      return fault;
    }
  }
  if (!cseqMatchesMethod(msg)) {
    return "CSeq method does not match the request method";
  }
  return Data::Empty;
}

std::unique_ptr<SipMessage> ReceivedMessageCheck::salvageRequest(const Data& bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end && (*p == '\r' || *p == '\n')) {
    ++p;
  }
  const char* space = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(end - p)));
  if (space == nullptr) {
    return nullptr;
  }
  const Data method(Data::Share, p, static_cast<Data::size_type>(space - p));
  if (!isToken(method) || method == "ACK" || method.prefix("SIP/")) {
    return nullptr;
  }
  Data text = method + " sip:invalid SIP/2.0\r\n";
  p = lineEnd(p, end) + 1;
  while (p < end && *p != '\r' && *p != '\n') {
    // A header's logical line continues over folds (line end + blank).
    const char* lf = lineEnd(p, end);
    while (lf + 1 < end && kSpaceChars.contains(lf[1])) {
      lf = lineEnd(lf + 1, end);
    }
    const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(lf - p)));
    if (colon != nullptr) {
      const char* nameEnd = colon;
      while (nameEnd > p && kSpaceChars.contains(nameEnd[-1])) {
        --nameEnd;
      }
      if (isSalvaged(Headers::getType(p, static_cast<int>(nameEnd - p)))) {
        text.append(p, static_cast<Data::size_type>(lf - p));
        text += "\n";
      }
    }
    p = lf + 1;
  }
  text += "\r\n";
  return SipMessage::make(text, true);
}

}  // namespace resip
