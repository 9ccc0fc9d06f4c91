#include "stack/Auth.hxx"

namespace resip {

namespace {

constexpr auto kBlankOrComma = kBlankChars.with(",");
constexpr auto kParameterNameEnd = kSpaceChars.with("=,");

constexpr ParseBuffer::CharSet kToken68Chars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~+/");

// The '=' after a parameter name at p, or null when p starts no parameter.
const char* parameterEquals(const char* p, const char* end) {
  const char* nameEnd = kParameterNameEnd.findMember(p, end);
  return nameEnd != end && *nameEnd == '=' ? nameEnd : nullptr;
}

// Authentication-Info has no scheme: it starts with a parameter.
bool startsWithParameter(const char* p, const char* end) {
  return parameterEquals(p, end) != nullptr;
}

// Credentials that are one token68 (RFC 7235 section 2.1) ending in base64
// padding, as Basic credentials often do ("dXNlcg=="): the text before the
// padding reads like a parameter name. equals is the first '=' after p.
bool isPaddedToken68(const char* p, const char* equals, const char* end) {
  const char* q = equals;
  while (q != end && *q == '=') {
    ++q;
  }
  return kBlankChars.skipMembers(q, end) == end && kToken68Chars.skipMembers(p, equals) == equals;
}

}  // namespace

Auth::Auth(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

Auth::Auth(Pool* pool) : ParserCategory(pool) {}

Data& Auth::scheme() {
  checkParsedForWrite();
  return mScheme;
}
const Data& Auth::scheme() const {
  checkParsed();
  return mScheme;
}
Data& Auth::token68() {
  checkParsedForWrite();
  return mToken68;
}
const Data& Auth::token68() const {
  checkParsed();
  return mToken68;
}

void Auth::parse(ParseBuffer& pb) {
  mScheme.clear();
  mToken68.clear();
  pb.skipLWS();
  if (!startsWithParameter(pb.position(), pb.end())) {
    // A token up to a blank or the end (a token holds no blank).
    const char* start = pb.position();
    pb.skipWhile(kTokenChars);
    if (pb.position() == start || (!pb.eof() && !kBlankChars.contains(*pb.position()))) {
      pb.fail(__FILE__, __LINE__, "bad authentication scheme");
    }
    pb.data(mScheme, start);
    pb.skipLWS();
    const char* equals = parameterEquals(pb.position(), pb.end());
    if (!pb.eof() && (equals == nullptr || isPaddedToken68(pb.position(), equals, pb.end()))) {
      start = pb.position();
      pb.skipToOneOf(kBlankOrComma);
      pb.data(mToken68, start);
      pb.skipLWS();
      pb.assertEof();
      return;
    }
  }
  parseCommaParameters(pb);
}

void Auth::encodeParsed(Data& out) const {
  out += mScheme;
  if (!mToken68.empty()) {
    out += ' ';
    out += mToken68;
    return;
  }
  if (!mParameters.empty()) {
    if (!mScheme.empty()) {
      out += ' ';
    }
    encodeParameters(out, ',', false);
  }
}

}  // namespace resip
