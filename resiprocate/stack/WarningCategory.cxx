/*
 * Reads and writes a Warning value as a three-part text: code, agent and quoted text. The
 * accessors first call checkParsed or checkParsedForWrite, so a received value is split up by the
 * time a field is handed out.
 */
#include "stack/WarningCategory.hxx"

namespace resip {

namespace {}  // namespace

WarningCategory::WarningCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

WarningCategory::WarningCategory(Pool* pool) : ParserCategory(pool) {}

int& WarningCategory::code() {
  checkParsedForWrite();
  return mCode;
}
int WarningCategory::code() const {
  checkParsed();
  return mCode;
}
Data& WarningCategory::hostname() {
  checkParsedForWrite();
  return mHostname;
}
const Data& WarningCategory::hostname() const {
  checkParsed();
  return mHostname;
}
Data& WarningCategory::text() {
  checkParsedForWrite();
  return mText;
}
const Data& WarningCategory::text() const {
  checkParsed();
  return mText;
}

void WarningCategory::parse(ParseBuffer& pb) {
  pb.skipLWS();
  const char* start = pb.position();
  uint32_t code = pb.uInt32();
  // The length of the number is tested, not its value: "399" passes, while "99" and "0399" both
  // fail.
  if (pb.position() - start != 3) {
    pb.fail(__FILE__, __LINE__, "warning code is three digits");
  }
  mCode = static_cast<int>(code);
  pb.skipLWS();
  start = pb.position();
  pb.skipToOneOf(kBlankChars);
  pb.data(mHostname, start);
  pb.skipLWS();
  pb.skipChar('"');
  start = pb.position();
  pb.skipToEndQuote();
  // Kept exactly as it stands between the quotes, since encodeParsed puts it back without escaping
  // anything.
  pb.data(mText, start);
  pb.skipChar('"');
  pb.skipLWS();
  pb.assertEof();
}

void WarningCategory::encodeParsed(Data& out) const {
  out += Data(mCode);
  out += ' ';
  out += mHostname;
  out += " \"";
  out += mText;
  out += '"';
}

}  // namespace resip
