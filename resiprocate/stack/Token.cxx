#include "stack/Token.hxx"

namespace resip {

namespace {

// What ends a bare word: a blank, a line break, or the first parameter.
constexpr auto kWordEnd = kBlankChars.with(";");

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
  // Nearly every token starts at once with its word (a list item is trimmed
  // when its line is split): one scan finds the word's end, and parameters
  // are read only when a ';' or a blank follows it.
  const char* start = pb.position();
  const char* wordEnd = kWordEnd.findMember(start, pb.end());
  if (wordEnd == start) {
    parseWordAndParameters(pb, mValue, "empty token");  // a leading blank, or no word
    return;
  }
  mValue.setBuf(Data::Share, start, static_cast<Data::size_type>(wordEnd - start));
  pb.reset(wordEnd);
  parseParameters(pb);
}

void Token::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
