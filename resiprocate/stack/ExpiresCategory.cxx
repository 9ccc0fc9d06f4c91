/*
 * Reads and writes an unsigned number followed by parameters; both accessors go through the base
 * class's parse check before they touch the number.
 */
#include "stack/ExpiresCategory.hxx"

namespace resip {

ExpiresCategory::ExpiresCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

ExpiresCategory::ExpiresCategory(Pool* pool) : ParserCategory(pool) {}

uint32_t& ExpiresCategory::value() {
  checkParsedForWrite();
  return mValue;
}

const uint32_t& ExpiresCategory::value() const {
  checkParsed();
  return mValue;
}

void ExpiresCategory::parse(ParseBuffer& pb) {
  pb.skipLWS();
  mValue = pb.uInt32();
  // Runs after the number, since it continues from where uInt32 left the buffer.
  parseParameters(pb);
}

void ExpiresCategory::encodeParsed(Data& out) const {
  out.appendDecimal(mValue);
  encodeParameters(out);
}

}  // namespace resip
