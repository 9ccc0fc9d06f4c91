/*
 * Holds a header's value as one string: parse trims the white space around it, and encodeParsed
 * writes the stored text back unchanged.
 */
#include "stack/StringCategory.hxx"

namespace resip {

StringCategory::StringCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

StringCategory::StringCategory(Pool* pool) : ParserCategory(pool) {}

Data& StringCategory::value() {
  checkParsedForWrite();
  return mValue;
}

const Data& StringCategory::value() const {
  checkParsed();
  return mValue;
}

void StringCategory::parse(ParseBuffer& pb) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipToEnd();
  // Works backwards from the end, so white space inside the text stays.
  pb.skipBackWhitespace();
  pb.data(mValue, start);
}

void StringCategory::encodeParsed(Data& out) const {
  out += mValue;
}

}  // namespace resip
