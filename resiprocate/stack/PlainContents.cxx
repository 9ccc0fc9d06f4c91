/*
 * Treats a whole text body as one value: parse() takes every byte from its start position to the
 * end into mText, and encodeParsed() writes mText out unchanged, while both text() accessors run a
 * parse check before they hand it out.
 */
#include "stack/PlainContents.hxx"

#include <ostream>

namespace resip {

PlainContents::PlainContents(const HeaderFieldValue& hfv, const Mime& type) : Contents(hfv, type) {}

PlainContents::PlainContents(const Data& text, const Mime& type) : Contents(type), mText(text) {}

const Mime& PlainContents::getStaticType() {
  // Built on the first call, so it is ready even when another static object's constructor asks for
  // it.
  static const Mime type("text", "plain");
  return type;
}

std::unique_ptr<Contents> PlainContents::clone() const {
  return std::make_unique<PlainContents>(*this);
}

const Data& PlainContents::text() const {
  checkParsed();
  return mText;
}

Data& PlainContents::text() {
  checkParsedForWrite();
  return mText;
}

void PlainContents::parse(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToEnd();
  pb.data(mText, start);
}

std::ostream& PlainContents::encodeParsed(std::ostream& str) const {
  return str << mText;
}

}  // namespace resip
