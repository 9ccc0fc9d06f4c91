#include "stack/Token.hxx"

namespace resip {

namespace {

// What ends a bare word: a blank, a line break, or the first parameter.
constexpr ParseBuffer::CharSet kWordEnd(" \t\r\n;");

}  // namespace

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
  // Most tokens are a bare word (an item of a received list, trimmed when
  // the list was split): no blank or ';' means no parameters to read.
  const char* start = pb.position();
  const char* wordEnd = kWordEnd.findMember(start, pb.end());
  if (wordEnd == pb.end() && wordEnd > start) {
    mValue.setBuf(Data::Share, start, static_cast<Data::size_type>(wordEnd - start));
    pb.reset(wordEnd);
    return;
  }
  parseWordAndParameters(pb, mValue, "empty token");
}

void Token::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
