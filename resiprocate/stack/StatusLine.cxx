/*
 * Reads and writes the first line of a SIP response, such as SIP/2.0 200 OK. The accessors run the
 * base class's parse check before they touch a field. parse takes version, code and reason in that
 * order, and each helper stops just before the space that parse then skips.
 */
#include "stack/StatusLine.hxx"

#include <cstring>

namespace resip {

namespace {}  // namespace

StatusLine::StatusLine(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

// A line built from scratch needs its version set here, since no parse fills it in.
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
  // The reason may be missing together with its space: SIP/2.0 200 gives an empty one.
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
    // Eight characters matched but seven skipped: the space stays for parse.
    pb.skipN(7);
    pb.data(mSipVersion, start);
    return;
  }
  pb.skipToOneOf(kSpaceChars);
  pb.data(mSipVersion, start);
  if (!isSipVersion(mSipVersion)) {
    pb.fail(__FILE__, __LINE__, "bad SIP version");
  }
}

void StatusLine::parseStatusCode(ParseBuffer& pb) {
  const char* start = pb.position();
  uint32_t code = pb.uInt32();
  // Counting characters rejects 0200, whose value would pass the range check; 099 fails on the
  // range.
  if (pb.position() - start != 3 || code < 100 || code > 699) {
    pb.fail(__FILE__, __LINE__, "bad status code");
  }
  mStatusCode = static_cast<int>(code);
}

void StatusLine::encodeParsed(Data& out) const {
  out += mSipVersion;
  out += ' ';
  out += Data(mStatusCode);
  // Written even before an empty reason, as the grammar requires this space.
  out += ' ';
  out += mReason;
}

}  // namespace resip
