/*
 * Reads and writes a header value made of an unsigned number, an optional comment in parentheses
 * and parameters. The accessors run the base class's parse check before they return a field, the
 * non-const ones its for-write form.
 */
#include "stack/UInt32Category.hxx"

namespace resip {

UInt32Category::UInt32Category(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

UInt32Category::UInt32Category(Pool* pool) : ParserCategory(pool) {}

uint32_t& UInt32Category::value() {
  checkParsedForWrite();
  return mValue;
}

const uint32_t& UInt32Category::value() const {
  checkParsed();
  return mValue;
}

Data& UInt32Category::comment() {
  checkParsedForWrite();
  return mComment;
}

const Data& UInt32Category::comment() const {
  checkParsed();
  return mComment;
}

void UInt32Category::parse(ParseBuffer& pb) {
  mComment.clear();
  pb.skipLWS();
  mValue = pb.uInt32();
  // RFC 3261 section 20.22: Max-Forwards is 0 to 255.
  if (mHeaderType == Headers::MaxForwards && mValue > 255) {
    pb.fail(__FILE__, __LINE__, "Max-Forwards above 255");
  }
  pb.skipLWS();
  // "120 (busy)" gives the value 120 and the comment "busy". The comment ends at the first ')', so
  // nested parentheses are not understood.
  if (!pb.eof() && *pb.position() == '(') {
    pb.skipChar();
    const char* start = pb.position();
    pb.skipToChar(')');
    pb.data(mComment, start);
    pb.skipChar(')');
  }
  parseParameters(pb);
}

void UInt32Category::encodeParsed(Data& out) const {
  out.appendDecimal(mValue);
  if (!mComment.empty()) {
    out += " (";
    out += mComment;
    out += ')';
  }
  encodeParameters(out);
}

}  // namespace resip
