/*
 * Parses one word followed by parameters, keeps the word in mValue and relies on inherited helpers
 * for the parameters, which are written back after the word.
 */
#include "stack/CallID.hxx"

namespace resip {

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
  parseWordAndParameters(pb, mValue, "empty Call-ID");
}

void CallID::encodeParsed(Data& out) const {
  out += mValue;
  encodeParameters(out);
}

}  // namespace resip
