#include "stack/RequestLine.hxx"

namespace resip {

namespace {

constexpr ParseBuffer::CharSet kBlank(" \t\r\n");
constexpr ParseBuffer::CharSet kSpace(" \t");

}  // namespace

RequestLine::RequestLine(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool), mUri(pool), mMethod(UNKNOWN) {}

RequestLine::RequestLine(MethodTypes method, Pool* pool)
    : ParserCategory(pool),
      mUri(pool),
      mMethod(method),
      mUnknownMethodName(getMethodName(method)),
      mSipVersion("SIP/2.0") {}

Uri& RequestLine::uri() {
  checkParsedForWrite();
  return mUri;
}
const Uri& RequestLine::uri() const {
  checkParsed();
  return mUri;
}
MethodTypes& RequestLine::method() {
  checkParsedForWrite();
  return mMethod;
}
MethodTypes RequestLine::method() const {
  checkParsed();
  return mMethod;
}
Data& RequestLine::unknownMethodName() {
  checkParsedForWrite();
  return mUnknownMethodName;
}
const Data& RequestLine::unknownMethodName() const {
  checkParsed();
  return mUnknownMethodName;
}
const Data& RequestLine::getSipVersion() const {
  checkParsed();
  return mSipVersion;
}

void RequestLine::parse(ParseBuffer& pb) {
  checkStartLineCharacters(pb);
  const char* start = pb.position();
  pb.skipToOneOf(kSpace);
  pb.data(mUnknownMethodName, start);
  if (!isToken(mUnknownMethodName)) {
    pb.fail(__FILE__, __LINE__, "bad method");
  }
  mMethod = getMethodType(mUnknownMethodName);
  pb.skipChar(' ');
  start = pb.position();
  pb.skipToOneOf(kSpace);
  mUri.parseFrom(start, pb.position());
  pb.skipChar(' ');
  start = pb.position();
  pb.skipToOneOf(kBlank);
  pb.data(mSipVersion, start);
  if (!isSipVersion(mSipVersion)) {
    pb.fail(__FILE__, __LINE__, "bad SIP version");
  }
  pb.assertEof();
}

void RequestLine::encodeParsed(Data& out) const {
  out += mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod);
  out += ' ';
  mUri.encode(out);
  out += ' ';
  out += mSipVersion;
}

}  // namespace resip
