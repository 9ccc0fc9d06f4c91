/*
 * Cuts a growing buffer into SIP messages without copying them out. addBytes drops what earlier
 * frames consumed and appends the new bytes; nextFrame has frameNext skip keep-alives, find the
 * end of the headers and read the body length, then hands out a view and moves mOffset past it.
 * Since the view points into mBuffer, consumed bytes are dropped in addBytes alone, so callers
 * take frames until nextFrame returns false and then add more. mFailed is never cleared.
 */
#include "stack/SipStreamParser.hxx"

#include <cstring>

#include "rutil/Logger.hxx"
#include "rutil/ParseBuffer.hxx"

namespace resip {

namespace {

// The position just after the empty line ending the header block, or null.
const char* findHeaderEnd(const char* p, const char* end) {
  // Bare LF line ends count as well as CRLF, also mixed. When the bytes after an LF have not
  // arrived, null means undecided, and the next call scans again from the start.
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr || lf + 1 >= end) {
      return nullptr;
    }
    if (lf[1] == '\n') {
      return lf + 2;
    }
    if (lf[1] == '\r') {
      if (lf + 2 >= end) {
        return nullptr;
      }
      if (lf[2] == '\n') {
        return lf + 3;
      }
    }
    p = lf + 1;
  }
  return nullptr;
}

// name must be in lower case, since only the letters of the other string are folded.
bool nameIs(const char* start, const char* end, const char* name) {
  size_t length = strlen(name);
  if (static_cast<size_t>(end - start) != length) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    char c = start[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
    if (c != name[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

SipStreamParser::SipStreamParser(size_t maxHeaderBytes, size_t maxBodyBytes)
    : mMaxHeaderBytes(maxHeaderBytes), mMaxBodyBytes(maxBodyBytes) {}

bool SipStreamParser::addBytes(const char* data, size_t length) {
  if (mFailed) {
    return false;
  }
  compact();
  mBuffer.append(data, static_cast<Data::size_type>(length));
  return true;
}

size_t SipStreamParser::takeKeepAlivePings() {
  size_t pings = mPings;
  mPings = 0;
  return pings;
}

void SipStreamParser::skipKeepAlives() {
  static const char kPing[] = "\r\n\r\n";
  const char* p = mBuffer.data() + mOffset;
  const char* end = mBuffer.data() + mBuffer.size();
  while (p < end && (*p == '\r' || *p == '\n')) {
    // Six bytes of CR LF pairs count as one ping, and the last two wait in the buffer for more.
    size_t available = static_cast<size_t>(end - p);
    if (available >= 4 && memcmp(p, kPing, 4) == 0) {
      ++mPings;
      p += 4;
    } else if (available < 4 && memcmp(p, kPing, available) == 0) {
      break;  // may still become a ping
    } else {
      // Stray line ends are dropped uncounted: a CR LF followed by INVITE moves on 2 bytes, a lone
      // LF 1.
      p += (p[0] == '\r' && available >= 2 && p[1] == '\n') ? 2 : 1;
    }
  }
  mOffset = static_cast<size_t>(p - mBuffer.data());
}

// Content-Length (or its compact form l) from the header block; false when
// it is present but not a number.
bool SipStreamParser::findContentLength(const char* start, const char* end, size_t& length) const {
  length = 0;
  const char* line = start;
  while (line < end) {
    const char* lf = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* lineEnd = lf ? lf : end;
    const char* colon =
        static_cast<const char*>(memchr(line, ':', static_cast<size_t>(lineEnd - line)));
    // A line that starts with white space continues the previous header, so its text is no header
    // name.
    if (colon != nullptr && !kSpaceChars.contains(*line)) {
      const char* nameEnd = colon;
      while (nameEnd > line && kSpaceChars.contains(nameEnd[-1])) {
        --nameEnd;
      }
      if (nameIs(line, nameEnd, "content-length") || nameIs(line, nameEnd, "l")) {
        ParseBuffer pb(colon + 1, static_cast<size_t>(lineEnd - colon - 1));
        try {
          pb.skipWhitespace();
          length = pb.uInt32();
          // Takes the CR before the LF, so that assertEof fails on anything else after the number,
          // as in 12x.
          pb.skipWhitespace();
          pb.assertEof();
        } catch (const ParseException&) {
          return false;
        }
      }
    }
    line = lineEnd + 1;
  }
  return true;
}

bool SipStreamParser::nextFrame(Data& frame) {
  size_t total = 0;
  if (mFailed || !frameNext(total)) {
    return false;
  }
  frame.setBuf(Data::Share, mBuffer.data() + mOffset, static_cast<Data::size_type>(total));
  mOffset += total;
  return true;
}

bool SipStreamParser::frameNext(size_t& total) {
  skipKeepAlives();
  const char* start = mBuffer.data() + mOffset;
  const char* end = mBuffer.data() + mBuffer.size();
  const char* headerEnd = findHeaderEnd(start, end);
  if (headerEnd == nullptr) {
    // Without this check a stream that never ends its headers would be buffered without limit.
    if (static_cast<size_t>(end - start) > mMaxHeaderBytes) {
      WarningLog(<< "Stream header block exceeds " << mMaxHeaderBytes << " bytes");
      mFailed = true;
    }
    return false;
  }
  size_t bodyLength = 0;
  // The length is checked before the body is awaited, so an oversized one fails at once instead of
  // filling the buffer.
  if (static_cast<size_t>(headerEnd - start) > mMaxHeaderBytes ||
      !findContentLength(start, headerEnd, bodyLength) || bodyLength > mMaxBodyBytes) {
    WarningLog(<< "Stream message with bad or oversized framing");
    mFailed = true;
    return false;
  }
  // mOffset stays at the start of the headers, so the next call works out the length again. With
  // 300 header bytes and a length of 20, the frame is ready once 320 bytes are there.
  if (static_cast<size_t>(end - headerEnd) < bodyLength) {
    return false;
  }
  total = static_cast<size_t>(headerEnd - start) + bodyLength;
  return true;
}

void SipStreamParser::compact() {
  if (mOffset == 0) {
    return;
  }
  if (mOffset >= mBuffer.size()) {
    mBuffer.clear();
  } else {
    // The unread tail becomes a separate Data before the assignment, as it comes from the very
    // buffer being replaced.
    mBuffer =
        Data(mBuffer.data() + mOffset, static_cast<Data::size_type>(mBuffer.size() - mOffset));
  }
  mOffset = 0;
}

}  // namespace resip
