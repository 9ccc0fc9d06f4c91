/*
 * Reads, compares and prints a media type such as text/plain. The accessors have the header text
 * parsed before they hand out a part, and the comparisons go through them, so a value not read yet
 * can be compared too. Parameters take no part in comparison.
 */
#include "stack/Mime.hxx"

namespace resip {

namespace {

// The ';' ends the type too, so that in "text;a=b/c" the slash of a parameter is not taken for the
// separator.
constexpr auto kTypeEnd = kBlankChars.with("/;");

}  // namespace

Mime::Mime(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

Mime::Mime(Pool* pool) : ParserCategory(pool) {}

Mime::Mime(const Data& type, const Data& subType)
    : ParserCategory(nullptr), mType(type), mSubType(subType) {}

Data& Mime::type() {
  checkParsedForWrite();
  return mType;
}

const Data& Mime::type() const {
  checkParsed();
  return mType;
}

Data& Mime::subType() {
  checkParsedForWrite();
  return mSubType;
}

const Data& Mime::subType() const {
  checkParsed();
  return mSubType;
}

bool Mime::operator==(const Mime& other) const {
  return isEqualNoCase(type(), other.type()) && isEqualNoCase(subType(), other.subType());
}

bool Mime::operator<(const Mime& other) const {
  if (isLessThanNoCase(type(), other.type())) {
    return true;
  }
  // Neither type below the other means they differ at most in case, so the subtype decides:
  // text/plain sorts before TEXT/xml.
  if (isLessThanNoCase(other.type(), type())) {
    return false;
  }
  return isLessThanNoCase(subType(), other.subType());
}

void Mime::parse(ParseBuffer& pb) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipToOneOf(kTypeEnd);
  pb.data(mType, start);
  pb.skipLWS();
  pb.skipChar('/');
  pb.skipLWS();
  start = pb.position();
  pb.skipToOneOf(kBlankOrSemicolon);
  pb.data(mSubType, start);
  if (mType.empty() || mSubType.empty()) {
    pb.fail(__FILE__, __LINE__, "empty media type");
  }
  parseParameters(pb);
}

void Mime::encodeParsed(Data& out) const {
  out += mType;
  out += '/';
  out += mSubType;
  encodeParameters(out);
}

}  // namespace resip
