#include "stack/Token.hxx"

namespace resip {

namespace {

constexpr ParseBuffer::CharSet kBlankOrSemicolon(" \t\r\n;");

}  // namespace

Token::Token(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

Token::Token(Pool* pool) : ParserCategory(pool) {}

Data& Token::value() {
  checkParsedForWrite();
  return mValue;
}

const Data& Token::value() const {
  checkParsed();
  return mValue;
}

void Token::parse(ParseBuffer& pb) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipToOneOf(kBlankOrSemicolon);
  pb.data(mValue, start);
  if (mValue.empty()) {
    pb.fail(__FILE__, __LINE__, "empty token");
  }
  parseParameters(pb);
}

void Token::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
