/*
 * Holds a body as raw text, as parsed fields, or both, with two flags telling which one counts.
 * Text is parsed on demand by checkParsed, and only checkParsedForWrite marks it changed. Encoding
 * takes the raw text until the body is both parsed and changed, then asks the subclass.
 */
#include "stack/Contents.hxx"

#include <ostream>
#include <sstream>

#include "rutil/Logger.hxx"
#include "stack/ContentsFactory.hxx"
#include "stack/GenericContents.hxx"

namespace resip {

Contents::Contents(const HeaderFieldValue& hfv, const Mime& contentType)
    : mType(contentType), mRawText(hfv.toData()), mIsParsed(false), mIsDirty(false) {}

// Both flags start true, so that encoding asks the subclass instead of writing the empty raw text.
Contents::Contents(const Mime& contentType) : mType(contentType), mIsParsed(true), mIsDirty(true) {}

Contents::Contents(const Contents& other)
    : mType(other.mType),
      mRawText(other.mRawText),  // a copy owns its bytes
      mPartHeaders(other.mPartHeaders),
      mIsParsed(other.mIsParsed),
      mIsDirty(other.mIsDirty) {}

Contents& Contents::operator=(const Contents& other) {
  if (this != &other) {
    mType = other.mType;
    mRawText = other.mRawText;
    mPartHeaders = other.mPartHeaders;
    mIsParsed = other.mIsParsed;
    mIsDirty = other.mIsDirty;
  }
  return *this;
}

std::unique_ptr<Contents> Contents::createContents(const Mime& type, const Data& text) {
  std::unique_ptr<Contents> contents =
      ContentsFactoryBase::create(HeaderFieldValue(text.data(), text.size()), type);
  // The factory's object refers to text; from here on it owns a copy.
  contents->mRawText = Data(text.data(), text.size());
  return contents;
}

void Contents::checkParsed() const {
  if (mIsParsed) {
    return;
  }
  auto* self = const_cast<Contents*>(this);
  // Set before parsing so that an accessor called from within parse does not start a second parse.
  // A failure takes it back, and the next access tries again.
  self->mIsParsed = true;
  try {
    ParseBuffer pb(mRawText.data(), mRawText.size(), mType.type() + "/" + mType.subType());
    self->parse(pb);
  } catch (...) {
    self->mIsParsed = false;
    throw;
  }
}

void Contents::checkParsedForWrite() {
  // Parsing comes first: if it throws, the body is not marked changed and still encodes as its raw
  // text.
  checkParsed();
  mIsDirty = true;
}

std::ostream& Contents::encode(std::ostream& str) const {
  if (!mIsParsed || !mIsDirty) {
    return str << mRawText;
  }
  return encodeParsed(str);
}

Data Contents::getBodyData() const {
  if (!mIsParsed || !mIsDirty) {
    return mRawText;
  }
  std::ostringstream str;
  encodeParsed(str);
  return Data(str.str());
}

const Data* Contents::findPartHeader(const Data& name) const {
  for (const auto& header : mPartHeaders) {
    if (isEqualNoCase(header.first, name)) {
      return &header.second;
    }
  }
  return nullptr;
}

// Names match in any letter case. An existing header keeps its place and its spelling and takes
// the new value; a new one goes to the end.
bool Contents::setPartHeader(const Data& name, const Data& value) {
  if (!isToken(name) || !isSafeHeaderText(value)) {
    WarningLog(<< "Refusing body header " << name.substr(0, 64).charEncoded());
    return false;
  }
  for (auto& header : mPartHeaders) {
    if (isEqualNoCase(header.first, name)) {
      header.second = value;
      return true;
    }
  }
  mPartHeaders.emplace_back(name, value);
  return true;
}

std::ostream& operator<<(std::ostream& str, const Contents& contents) {
  return contents.encode(str);
}

}  // namespace resip
