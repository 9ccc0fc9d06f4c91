#include "stack/StatusLine.hxx"

#include <cstring>

namespace resip {

namespace {

constexpr ParseBuffer::CharSet kSpace(" \t");

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Three digits, 100 to 699, and no fourth: the usual status code, read
// without the general number parser.
bool startsWithStatusCode(const char* p, const char* end) {
  return end - p >= 3 && p[0] >= '1' && p[0] <= '6' && isDigit(p[1]) && isDigit(p[2]) &&
         (end - p == 3 || !isDigit(p[3]));
}

}  // namespace

StatusLine::StatusLine(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

StatusLine::StatusLine(Pool* pool) : ParserCategory(pool), mSipVersion("SIP/2.0") {}

int& StatusLine::statusCode() {
  checkParsedForWrite();
  return mStatusCode;
}
int StatusLine::statusCode() const {
  checkParsed();
  return mStatusCode;
}
Data& StatusLine::reason() {
  checkParsedForWrite();
  return mReason;
}
const Data& StatusLine::reason() const {
  checkParsed();
  return mReason;
}
const Data& StatusLine::getSipVersion() const {
  checkParsed();
  return mSipVersion;
}

void StatusLine::parse(ParseBuffer& pb) {
  checkStartLineCharacters(pb);
  parseSipVersion(pb);
  pb.skipChar(' ');
  parseStatusCode(pb);
  mReason.clear();
  if (!pb.eof()) {
    pb.skipChar(' ');
    const char* start = pb.position();
    pb.skipToEnd();
    pb.data(mReason, start);
  }
}

void StatusLine::parseSipVersion(ParseBuffer& pb) {
  const char* start = pb.position();
  // Nearly every response starts so: no scan and no version check.
  if (pb.end() - start >= 8 && memcmp(start, "SIP/2.0 ", 8) == 0) {
    pb.skipN(7);
    pb.data(mSipVersion, start);
    return;
  }
  pb.skipToOneOf(kSpace);
  pb.data(mSipVersion, start);
  if (!isSipVersion(mSipVersion)) {
    pb.fail(__FILE__, __LINE__, "bad SIP version");
  }
}

void StatusLine::parseStatusCode(ParseBuffer& pb) {
  const char* start = pb.position();
  if (startsWithStatusCode(start, pb.end())) {
    mStatusCode = (start[0] - '0') * 100 + (start[1] - '0') * 10 + (start[2] - '0');
    pb.skipN(3);
    return;
  }
  uint32_t code = pb.uInt32();
  if (pb.position() - start != 3 || code < 100 || code > 699) {
    pb.fail(__FILE__, __LINE__, "bad status code");
  }
  mStatusCode = static_cast<int>(code);
}

void StatusLine::encodeParsed(Data& out) const {
  out += mSipVersion;
  out += ' ';
  out += Data(mStatusCode);
  out += ' ';
  out += mReason;
}

}  // namespace resip
