/*
 * Reads a request's start line and headers in one pass without copying them, and builds a
 * stateless answer from the pieces. read() comes first: it takes the bytes line by line, hands
 * each header to readHeader(), and keeps views of the values in the members. Only after it has
 * returned true do makeResponse() and datagramTarget() have what they need. Any doubt ends the
 * pass with false, which tells the caller that this short reading does not apply, not that the
 * request is bad.
 */
#include "stack/RequestPreParse.hxx"

#include <cstring>

#include "stack/HeaderTypes.hxx"
#include "stack/Tuple.hxx"

namespace resip {

namespace {

constexpr std::string_view kMagicCookie = "z9hG4bK";
constexpr std::string_view kSipVersion = "SIP/2.0";
constexpr size_t kMaxCSeqDigits = 10;
constexpr int kDefaultSipPort = 5060;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool isTokenChar(char c) {
  return kTokenChars.contains(c);
}

bool isToken(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!isTokenChar(c)) {
      return false;
    }
  }
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && isBlank(text[at])) {
    ++at;
  }
  return at;
}

// Control characters would reach the answer's bytes: such a line is left
// to the full parser.
bool isPlainLine(std::string_view line) {
  return findControlCharacter(line.data(), line.data() + line.size()) == nullptr;
}

// The headers the answer needs, by their long or compact names.
enum class HeaderName { Via, From, To, CallId, CSeq, Other };

// Switching on the length first leaves at most two comparisons for a name. CSeq has no compact
// form, so a single letter never yields it.
HeaderName headerName(std::string_view name) {
  switch (name.size()) {
    case 1:
      switch (lower(name[0])) {
        case 'v':
          return HeaderName::Via;
        case 'f':
          return HeaderName::From;
        case 't':
          return HeaderName::To;
        case 'i':
          return HeaderName::CallId;
      }
      break;
    case 2:
      return equalNoCase(name, "to") ? HeaderName::To : HeaderName::Other;
    case 3:
      return equalNoCase(name, "via") ? HeaderName::Via : HeaderName::Other;
    case 4:
      if (equalNoCase(name, "from")) {
        return HeaderName::From;
      }
      return equalNoCase(name, "cseq") ? HeaderName::CSeq : HeaderName::Other;
    case 7:
      return equalNoCase(name, "call-id") ? HeaderName::CallId : HeaderName::Other;
  }
  return HeaderName::Other;
}

// Takes the next line ending in CRLF off text.
bool nextLine(std::string_view& text, std::string_view& line) {
  // An empty view may hold a null pointer, which memchr must not be given even for a length of
  // zero.
  const auto* cr = text.empty()
                       ? nullptr
                       : static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
  if (cr == nullptr) {
    return false;
  }
  const size_t end = static_cast<size_t>(cr - text.data());
  if (end + 1 == text.size() || text[end + 1] != '\n') {
    return false;  // a bare CR
  }
  line = text.substr(0, end);
  // Skips the CRLF as well. An empty line is a success too; read() takes it as the end of the
  // headers.
  text.remove_prefix(end + 2);
  return isPlainLine(line);
}

// The end of a parameter value at at: a quoted string, an IPv6 reference,
// or token characters (and colons: an unbracketed IPv6 received value).
// npos when a quote or bracket is not closed.
size_t valueEnd(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '"') {
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        // Steps over the escaped character, so that \" inside the string does not close it.
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  if (at < text.size() && text[at] == '[') {
    const size_t close = text.find(']', at);
    return close == std::string_view::npos ? close : close + 1;
  }
  while (at < text.size() && (isTokenChar(text[at]) || text[at] == ':')) {
    ++at;
  }
  return at;
}

// The end of a host at at: an IPv6 reference or token characters; npos
// when there is none.
size_t hostEnd(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '[') {
    const size_t close = text.find(']', at);
    return close == std::string_view::npos ? close : close + 1;
  }
  const size_t start = at;
  while (at < text.size() && isTokenChar(text[at])) {
    ++at;
  }
  return at == start ? std::string_view::npos : at;
}

void append(Data& out, std::string_view text) {
  out.append(text.data(), static_cast<Data::size_type>(text.size()));
}

}  // namespace

// Starts from a fresh object, so that no view or count of an earlier read survives. After false
// the members may be partly filled and must not be used.
bool RequestPreParse::read(std::string_view bytes) {
  *this = RequestPreParse();
  while (bytes.substr(0, 2) == "\r\n") {
    bytes.remove_prefix(2);  // RFC 3261 section 7.5: CRLFs before the start line
  }
  std::string_view line;
  if (!nextLine(bytes, line) || !readStartLine(line)) {
    return false;
  }
  while (true) {
    if (!nextLine(bytes, line)) {
      return false;
    }
    if (line.empty()) {
      // The blank line ends the reading; a body after it is not looked at. Bytes that stop before
      // this line make nextLine() fail, so a request cut off within its headers is refused.
      break;
    }
    const size_t colon = line.find(':');
    if (isBlank(line.front()) || colon == std::string_view::npos) {
      return false;  // a folded line, or no header at all
    }
    if (!readHeader(trim(line.substr(0, colon)), trim(line.substr(colon + 1)))) {
      return false;
    }
  }
  return mViaCount > 0 && !mFrom.empty() && !mTo.empty() && !mCallId.empty() && readCSeq(mCSeq);
}

bool RequestPreParse::hasMagicCookie() const {
  return mBranch.size() >= kMagicCookie.size() &&
         equalNoCase(mBranch.substr(0, kMagicCookie.size()), kMagicCookie);
}

// For "INVITE sip:a SIP/2.0" the spaces are at 6 and 12, which leaves "sip:a" as the URI and
// "SIP/2.0" as the version. A response such as "SIP/2.0 200 OK" fails, because "OK" stands where
// the version must be. A further space in the URI fails the same way.
bool RequestPreParse::readStartLine(std::string_view line) {
  const size_t methodEnd = line.find(' ');
  if (methodEnd == std::string_view::npos) {
    return false;
  }
  const size_t uriEnd = line.find(' ', methodEnd + 1);
  if (uriEnd == std::string_view::npos || uriEnd == methodEnd + 1) {
    return false;
  }
  mMethodName = line.substr(0, methodEnd);
  const std::string_view uri = line.substr(methodEnd + 1, uriEnd - methodEnd - 1);
  if (!isToken(mMethodName) || uri.find('\t') != std::string_view::npos ||
      line.substr(uriEnd + 1) != kSipVersion) {
    return false;
  }
  mMethod = getMethodType(mMethodName.data(), static_cast<int>(mMethodName.size()));
  return true;
}

bool RequestPreParse::readHeader(std::string_view name, std::string_view value) {
  // An empty field means that the header has not been seen yet. An empty value is therefore
  // refused: stored, it would let a second header of that name through.
  const auto once = [&value](std::string_view& field) {
    if (!field.empty() || value.empty()) {
      return false;
    }
    field = value;
    return true;
  };
  switch (headerName(name)) {
    case HeaderName::Via:
      if (mViaCount == kMaxViaLines || value.empty()) {
        return false;
      }
      mVias[mViaCount++] = value;
      // Only the first Via line is taken apart, as the answer is stamped there; later lines are
      // kept whole and echoed as they came.
      return mViaCount > 1 || readTopVia(value);
    case HeaderName::From:
      return once(mFrom);
    case HeaderName::To:
      return once(mTo) && readToTag(mTo);
    case HeaderName::CallId:
      return once(mCallId);
    case HeaderName::CSeq:
      return once(mCSeq);
    case HeaderName::Other:
      break;
  }
  // Other headers are ignored, but their names must still be tokens.
  return isToken(name);
}

// SIP/2.0/TRANSPORT host[:port] *(;name[=value]), up to a comma or the
// end of the line.
bool RequestPreParse::readTopVia(std::string_view line) {
  const std::string_view prefix = "SIP/2.0/";
  if (line.size() <= prefix.size() || !equalNoCase(line.substr(0, prefix.size()), prefix)) {
    return false;
  }
  size_t at = prefix.size();
  while (at < line.size() && isTokenChar(line[at])) {
    ++at;
  }
  const size_t hostStart = skipBlanks(line, at);
  if (hostStart == at) {
    return false;
  }
  at = hostEnd(line, hostStart);
  if (at == std::string_view::npos) {
    return false;
  }
  mSentHost = line.substr(hostStart, at - hostStart);
  if (at < line.size() && line[at] == ':') {
    const size_t portStart = ++at;
    // Stops after five digits, so the number cannot overflow. A sixth digit is left at the
    // position and refused below, where only a blank, a comma, a semicolon or the end may follow.
    while (at < line.size() && isDigit(line[at]) && at - portStart < 5) {
      mSentPort = mSentPort * 10 + (line[at++] - '0');
    }
    if (at == portStart || mSentPort > 65535) {
      return false;
    }
  }
  while (true) {
    // The position stays at the end of the last parameter while next looks past blanks. Blanks
    // before a comma thus stay outside the top Via.
    size_t next = skipBlanks(line, at);
    if (next == line.size() || line[next] == ',') {
      break;
    }
    if (line[next] != ';') {
      return false;
    }
    const size_t nameStart = skipBlanks(line, next + 1);
    size_t nameEnd = nameStart;
    while (nameEnd < line.size() && isTokenChar(line[nameEnd])) {
      ++nameEnd;
    }
    const std::string_view name = line.substr(nameStart, nameEnd - nameStart);
    if (name.empty()) {
      return false;
    }
    at = nameEnd;
    std::string_view value;
    next = skipBlanks(line, at);
    if (next < line.size() && line[next] == '=') {
      const size_t valueStart = skipBlanks(line, next + 1);
      at = valueEnd(line, valueStart);
      if (at == std::string_view::npos || at == valueStart) {
        return false;
      }
      value = line.substr(valueStart, at - valueStart);
    }
    if (equalNoCase(name, "branch")) {
      mBranch = value;
    } else if (equalNoCase(name, "rport")) {
      // Keeps name and value together, since appendTopVia() replaces the whole parameter. The view
      // must lie within the line, as its offset is worked out from the pointers.
      mRport = line.substr(nameStart, at - nameStart);
    }
  }
  mTopVia = trim(line.substr(0, at));
  return true;
}

// The To's parameters follow its name-addr's closing '>', or start at the
// first ';' of a plain addr-spec.
bool RequestPreParse::readToTag(std::string_view to) {
  size_t params = std::string_view::npos;
  bool quoted = false;
  // Finds the '<' that opens the address and passes over any within a quoted display name, such as
  // "a<b" <sip:c@d>. The loop ends as soon as the parameters' start is known.
  for (size_t i = 0; i < to.size() && params == std::string_view::npos; ++i) {
    if (to[i] == '\\' && quoted) {
      ++i;
    } else if (to[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && to[i] == '<') {
      const size_t close = to.find('>', i);
      if (close == std::string_view::npos) {
        return false;
      }
      params = close + 1;
    }
  }
  if (quoted) {
    return false;
  }
  if (params == std::string_view::npos) {
    params = to.find(';');
  }
  while (params != std::string_view::npos && params < to.size()) {
    const size_t next = to.find(';', params + 1);
    // On the last parameter next is npos, and the huge length that results is cut to the end of
    // the text. For "<sip:a@b>;tag=x" the parameters start at 9, and the piece ";tag=x" loses its
    // semicolon before the name is compared.
    std::string_view param = to.substr(params, next - params);
    if (!param.empty() && param.front() == ';') {
      param.remove_prefix(1);
    }
    const size_t equals = param.find('=');
    if (equalNoCase(trim(param.substr(0, equals)), "tag")) {
      mHasToTag = true;
      mToTag =
          equals == std::string_view::npos ? std::string_view() : trim(param.substr(equals + 1));
    }
    params = next;
  }
  return true;
}

// A number and the request's own method (RFC 3261 section 8.1.1.5).
bool RequestPreParse::readCSeq(std::string_view cseq) const {
  size_t at = 0;
  while (at < cseq.size() && isDigit(cseq[at])) {
    ++at;
  }
  if (at == 0 || at > kMaxCSeqDigits) {
    return false;
  }
  const size_t methodStart = skipBlanks(cseq, at);
  // At least one blank must part number and method, so "1INVITE" fails. The method is compared
  // with case, so "1 invite" does not match INVITE.
  return methodStart > at && cseq.substr(methodStart) == mMethodName;
}

// Needs a read() that returned true, and the bytes it read must still be there, since the echoed
// values are views into them. reason, toTag and extraHeaders go in as given.
Data RequestPreParse::makeResponse(int code, std::string_view reason, const Tuple& source,
                                   std::string_view toTag, std::string_view extraHeaders) const {
  // Room for all of it at once: what is echoed, each Via line's name, and
  // the other fixed text with the top Via's received= and rport=.
  constexpr std::string_view kViaLine = "\r\nVia: ";
  size_t size = 192 + reason.size() + toTag.size() + extraHeaders.size();
  for (size_t i = 0; i < mViaCount; ++i) {
    size += kViaLine.size() + mVias[i].size();
  }
  for (const std::string_view field : {mFrom, mTo, mCallId, mCSeq}) {
    size += field.size();
  }
  Data out;
  out.reserve(static_cast<Data::size_type>(size));
  out += "SIP/2.0 ";
  out.appendDecimal(static_cast<unsigned long long>(code));
  out += ' ';
  append(out, reason);
  out += "\r\nVia: ";
  appendTopVia(out, source);
  // Adds what followed the first value on its line, for example ", SIP/2.0/UDP b", so that Vias
  // joined by commas keep their order.
  append(out, mVias[0].substr(mTopVia.size()));
  for (size_t i = 1; i < mViaCount; ++i) {
    append(out, kViaLine);
    append(out, mVias[i]);
  }
  out += "\r\nFrom: ";
  append(out, mFrom);
  out += "\r\nTo: ";
  append(out, mTo);
  // A tag the request already carries is echoed with the To, and toTag is then not used; a second
  // tag would make the header ambiguous.
  if (!mHasToTag) {
    out += ";tag=";
    append(out, toTag);
  }
  out += "\r\nCall-ID: ";
  append(out, mCallId);
  out += "\r\nCSeq: ";
  append(out, mCSeq);
  out += "\r\n";
  append(out, extraHeaders);
  out += "Content-Length: 0\r\n\r\n";
  return out;
}

void RequestPreParse::appendTopVia(Data& out, const Tuple& source) const {
  const Data address = source.presentationFormat();
  if (mRport.empty()) {
    append(out, mTopVia);
  } else {
    // Both views point into the same line, so the difference is an offset. In "SIP/2.0/UDP
    // a;rport;branch=b" it is 14, and source port 5062 gives "SIP/2.0/UDP a;rport=5062;branch=b".
    // A value that came with rport is replaced too.
    const size_t rportStart = static_cast<size_t>(mRport.data() - mTopVia.data());
    append(out, mTopVia.substr(0, rportStart));
    out += "rport=";
    out.appendDecimal(static_cast<unsigned long long>(source.getPort()));
    append(out, mTopVia.substr(rportStart + mRport.size()));
  }
  std::string_view host = mSentHost;
  // The brackets of an IPv6 reference come off, so that "[::1]" can equal the address "::1".
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
  }
  // The comparison is by text: a host name, or the same address spelled differently, also gets a
  // received parameter.
  if (host != std::string_view(address.data(), address.size())) {
    out += ";received=";
    out += address;
  }
}

// The address stays the source's in both cases; only the port may change. Without rport, a sent-by
// of "a:5070" gives port 5070 and a plain "a" gives 5060, as zero stands for no port.
Tuple RequestPreParse::datagramTarget(const Tuple& source) const {
  Tuple target(source);
  if (mRport.empty()) {
    target.setPort(mSentPort != 0 ? mSentPort : kDefaultSipPort);
  }
  return target;
}

}  // namespace resip
