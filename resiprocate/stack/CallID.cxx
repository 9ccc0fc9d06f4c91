#include "stack/CallID.hxx"

namespace resip {

namespace {

constexpr ParseBuffer::CharSet kBlankOrSemicolon(" \t\r\n;");

}  // namespace

CallID::CallID(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

CallID::CallID(Pool* pool) : ParserCategory(pool) {}

Data& CallID::value() {
  checkParsedForWrite();
  return mValue;
}

const Data& CallID::value() const {
  checkParsed();
  return mValue;
}

void CallID::parse(ParseBuffer& pb) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipToOneOf(kBlankOrSemicolon);
  pb.data(mValue, start);
  if (mValue.empty()) {
    pb.fail(__FILE__, __LINE__, "empty Call-ID");
  }
  parseParameters(pb);
}

void CallID::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
