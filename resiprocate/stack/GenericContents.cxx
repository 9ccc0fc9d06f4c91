/*
 * Carries a body as plain bytes: parse takes everything left in the buffer and encodeParsed writes
 * it back unaltered, with the text accessors running the parse check first.
 */
#include "stack/GenericContents.hxx"

#include <ostream>

namespace resip {

GenericContents::GenericContents(const HeaderFieldValue& hfv, const Mime& type)
    : Contents(hfv, type) {}

GenericContents::GenericContents(const Data& text, const Mime& type)
    : Contents(type), mText(text) {}

std::unique_ptr<Contents> GenericContents::clone() const {
  return std::make_unique<GenericContents>(*this);
}

const Data& GenericContents::text() const {
  checkParsed();
  return mText;
}

Data& GenericContents::text() {
  checkParsedForWrite();
  return mText;
}

void GenericContents::parse(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToEnd();
  // Spans from start to the position skipToEnd reached, so an empty body gives empty text.
  pb.data(mText, start);
}

std::ostream& GenericContents::encodeParsed(std::ostream& str) const {
  return str << mText;
}

}  // namespace resip
