/*
 * Splits a request's start line into method, URI and version, and writes it back in that order.
 * The accessors run a parse check before they touch a member, the non-const ones the check for
 * writing, since their callers may change what they get. parse() moves one position from left to
 * right, so each step relies on the one before it having stopped at the separating space.
 */
#include "stack/RequestLine.hxx"

#include <cstring>

namespace resip {

namespace {

// To the first space or tab (where the caller then fails) or the end: two
// memchr calls instead of a loop per character over the request URI.
void skipToSpaceOrTab(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToChar(' ');
  // Only the stretch before the space is searched; a tab found there becomes the stopping point.
  const void* tab = memchr(start, '\t', static_cast<size_t>(pb.position() - start));
  if (tab != nullptr) {
    pb.reset(static_cast<const char*>(tab));
  }
}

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
  mMethod = readMethod(pb, kSpaceChars, mUnknownMethodName);
  pb.skipChar(' ');
  const char* start = pb.position();
  skipToSpaceOrTab(pb);
  mUri.parseFrom(start, pb.position());
  pb.skipChar(' ');
  parseSipVersion(pb);
}

void RequestLine::parseSipVersion(ParseBuffer& pb) {
  const char* start = pb.position();
  // Nearly every request ends so: no scan and no version check.
  if (pb.end() - start == 7 && memcmp(start, "SIP/2.0", 7) == 0) {
    pb.skipToEnd();
    pb.data(mSipVersion, start);
    return;
  }
  // An ending such as "SIP/2.0" plus a space comes here: the version stops at the blank and
  // passes, then assertEof() refuses the rest.
  pb.skipToOneOf(kBlankChars);
  pb.data(mSipVersion, start);
  if (!isSipVersion(mSipVersion)) {
    pb.fail(__FILE__, __LINE__, "bad SIP version");
  }
  pb.assertEof();
}

void RequestLine::encodeParsed(Data& out) const {
  // The stored name counts only for UNKNOWN; a known method is written by its own name.
  out += mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod);
  out += ' ';
  mUri.encode(out);
  out += ' ';
  out += mSipVersion;
}

}  // namespace resip
