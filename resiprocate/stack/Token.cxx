#include "stack/Token.hxx"

namespace resip {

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
  parseWordAndParameters(pb, mValue, "empty token");
}

void Token::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
