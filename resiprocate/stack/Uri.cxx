#include "stack/Uri.hxx"

#include <cstring>
#include <ostream>

#include "rutil/DnsUtil.hxx"

namespace resip {

namespace {

constexpr ParseBuffer::CharSet kSchemeChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
constexpr ParseBuffer::CharSet kHostChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._");
// Where a host (or a telephone number) ends.
constexpr auto kHostEnd = kBlankChars.with(";?");
constexpr ParseBuffer::CharSet kIpv6Chars("0123456789abcdefABCDEF:.");

// Characters RFC 3261 allows unescaped in the user part and the password
// ('%' keeps received escapes as they are).
constexpr ParseBuffer::CharSet kUserChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()&=+$,;?/%");
constexpr ParseBuffer::CharSet kPasswordChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()&=+$,%");

// The first '@' in [p, end), or null; no call at all for an empty range (a
// request URI's host ends the text).
const char* findAt(const char* p, const char* end) {
  return p < end ? static_cast<const char*>(memchr(p, '@', static_cast<size_t>(end - p))) : nullptr;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Blanks around a URI are rare: the call is made only when one is there.
inline void skipBlanks(ParseBuffer& pb) {
  if (!pb.eof() && kBlankChars.contains(*pb.position())) {
    pb.skipWhitespace();
  }
}

bool isUserChar(unsigned char c) {
  return kUserChars.contains(static_cast<char>(c));
}

bool isPasswordChar(unsigned char c) {
  return kPasswordChars.contains(static_cast<char>(c));
}

// "sip" or "sips" in any case; checked once per URI, so no string scans.
bool isSipOrSips(const Data& scheme) {
  Data::size_type size = scheme.size();
  if (size != 3 && size != 4) {
    return false;
  }
  // OR 0x20 folds only the one upper-case letter onto each lower-case one.
  const char* s = scheme.data();
  return (s[0] | 0x20) == 's' && (s[1] | 0x20) == 'i' && (s[2] | 0x20) == 'p' &&
         (size == 3 || (s[3] | 0x20) == 's');
}

// "sip:" in any case, the start of nearly every URI: four byte compares
// (the letters folded as above) instead of the scheme scan and test.
bool startsWithSipColon(const char* p, const char* end) {
  return end - p >= 4 && (p[0] | 0x20) == 's' && (p[1] | 0x20) == 'i' && (p[2] | 0x20) == 'p' &&
         p[3] == ':';
}

}  // namespace

void readHost(ParseBuffer& pb, Data& host, const char* missing) {
  const char* start = pb.position();
  if (!pb.eof() && *pb.position() == '[') {
    pb.skipChar();
    start = pb.position();
    pb.skipWhile(kIpv6Chars);
    pb.data(host, start);
    pb.skipChar(']');
    if (!DnsUtil::isIpV6Address(host)) {
      pb.fail(__FILE__, __LINE__, "bad IPv6 reference");
    }
  } else {
    pb.skipWhile(kHostChars);
    pb.data(host, start);
  }
  if (host.empty()) {
    pb.fail(__FILE__, __LINE__, missing);
  }
}

void encodeHost(Data& out, const Data& host) {
  if (host.find(':') != Data::npos) {
    out += '[';
    out += host;
    out += ']';
  } else {
    out += host;
  }
}

int readPort(ParseBuffer& pb) {
  uint32_t port = pb.uInt32();
  if (port > 65535) {
    pb.fail(__FILE__, __LINE__, "port out of range");
  }
  return static_cast<int>(port);
}

namespace {

bool equalParamValue(const Parameter* a, const Parameter* b) {
  if (a->getKind() == ParameterTypes::UInt32Kind) {
    return a->number() == b->number();
  }
  return isEqualNoCase(a->value(), b->value());
}

}  // namespace

Uri::Uri(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

// A shared view of the literal: every name-addr builds a Uri, and the
// default scheme needs no copy unless it is changed.
Uri::Uri(Pool* pool) : ParserCategory(pool), mScheme(Data::Share, "sip", 3) {}

Uri::Uri(const Data& text) : ParserCategory(nullptr) {
  setOwnedText(text);
  checkParsed();
}

Data& Uri::scheme() {
  checkParsedForWrite();
  return mScheme;
}
const Data& Uri::scheme() const {
  checkParsed();
  return mScheme;
}
Data& Uri::user() {
  checkParsedForWrite();
  return mUser;
}
const Data& Uri::user() const {
  checkParsed();
  return mUser;
}
Uri::RareParts& Uri::rare() {
  if (!mRare) {
    mRare.emplace();
  }
  return *mRare;
}

Data& Uri::password() {
  checkParsedForWrite();
  return rare().password;
}
const Data& Uri::password() const {
  checkParsed();
  return passwordPart();
}
Data& Uri::host() {
  checkParsedForWrite();
  return mHost;
}
const Data& Uri::host() const {
  checkParsed();
  return mHost;
}
int& Uri::port() {
  checkParsedForWrite();
  return mPort;
}
int Uri::port() const {
  checkParsed();
  return mPort;
}
Data& Uri::embeddedHeadersText() {
  checkParsedForWrite();
  mHasEmbedded = true;
  return rare().embeddedHeadersText;
}
const Data& Uri::embeddedHeadersText() const {
  checkParsed();
  return embeddedPart();
}
bool Uri::hasEmbedded() const {
  checkParsed();
  return mHasEmbedded && !embeddedPart().empty();
}
const Data& Uri::opaque() const {
  checkParsed();
  return opaquePart();
}

bool Uri::isSipScheme() const {
  checkParsed();
  return isSipOrSips(mScheme);
}

inline void Uri::resetParts() {
  mUser.clear();
  mHost.clear();
  mPort = 0;
  mHasEmbedded = false;
  mRare.reset();
}

void Uri::parse(ParseBuffer& pb) {
  resetParts();
  skipBlanks(pb);
  if (parseScheme(pb)) {
    parseSip(pb);
  } else if (isEqualNoCase(mScheme, "tel")) {
    parseTel(pb);
  } else {
    parseOpaque(pb);
  }
  skipBlanks(pb);
  pb.assertEof();
}

inline bool Uri::parseScheme(ParseBuffer& pb) {
  const char* start = pb.position();
  if (startsWithSipColon(start, pb.end())) {
    mScheme.setBuf(Data::Share, start, 3);
    pb.reset(start + 4);
    return true;
  }
  pb.skipWhile(kSchemeChars);
  pb.data(mScheme, start);
  if (mScheme.empty() || !isAsciiLetter(mScheme.data()[0])) {
    pb.fail(__FILE__, __LINE__, "bad URI scheme");
  }
  pb.skipChar(':');
  return isSipOrSips(mScheme);
}

inline void Uri::parseSip(ParseBuffer& pb) {
  parseUserAndHost(pb);
  parseParameters(pb, "? \t\r\n");
  if (!pb.eof() && *pb.position() == '?') {
    pb.skipChar();
    const char* start = pb.position();
    pb.skipToOneOf(kBlankChars);
    pb.data(rare().embeddedHeadersText, start);
    mHasEmbedded = true;
  }
}

// Every host character is also a user character, so one scan reads a plain
// user or a plain host, and the character it stops at tells which: '@' ends
// a user. Otherwise, as neither parameters nor embedded headers may hold an
// unescaped '@', an '@' further on means a user with other characters
// (';', '?', escapes) or a password, and no '@' means the scan read the host.
void Uri::parseUserAndHost(ParseBuffer& pb) {
  const char* start = pb.position();
  const char* stop = kHostChars.skipMembers(start, pb.end());
  if (stop < pb.end() && *stop == '@') {
    mUser.setBuf(Data::Share, start, static_cast<Data::size_type>(stop - start));
    pb.reset(stop + 1);
    parseHost(pb);
    return;
  }
  const char* at = findAt(stop, pb.end());
  if (at != nullptr) {
    parseUserInfo(pb, at);
    parseHost(pb);
  } else if (stop == start) {
    parseHost(pb);  // an IPv6 reference, or no host at all
  } else {
    mHost.setBuf(Data::Share, start, static_cast<Data::size_type>(stop - start));
    pb.reset(stop);
    parsePortAndHostEnd(pb);
  }
}

// user[:password]@ where at is the '@'. Neither ':' nor '@' is a user
// character, so the scan over the user stops at the colon or the '@', or
// earlier at a character the user may not hold.
void Uri::parseUserInfo(ParseBuffer& pb, const char* at) {
  const char* start = pb.position();
  pb.skipWhile(kUserChars);
  pb.data(mUser, start);
  if (*pb.position() == ':') {
    pb.skipChar();
    start = pb.position();
    pb.reset(at);
    pb.data(rare().password, start);
  } else if (pb.position() != at) {
    pb.fail(__FILE__, __LINE__, "bad character in URI user");
  }
  pb.skipChar('@');
}

void Uri::parseHost(ParseBuffer& pb) {
  readHost(pb, mHost, "missing host");
  parsePortAndHostEnd(pb);
}

void Uri::parsePortAndHostEnd(ParseBuffer& pb) {
  if (!pb.eof() && *pb.position() == ':') {
    pb.skipChar();
    mPort = readPort(pb);
  }
  if (!pb.eof() && !kHostEnd.contains(*pb.position())) {
    pb.fail(__FILE__, __LINE__, "bad character in host");
  }
}

void Uri::parseTel(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToOneOf(kHostEnd);
  pb.data(mUser, start);
  if (mUser.empty()) {
    pb.fail(__FILE__, __LINE__, "empty telephone number");
  }
  parseParameters(pb, "?");
}

void Uri::parseOpaque(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToOneOf(kBlankChars);
  Data& opaque = rare().opaque;
  pb.data(opaque, start);
  for (char c : opaque) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x21 || u == 0x7f || c == '<' || c == '>' || c == '"') {
      pb.fail(__FILE__, __LINE__, "bad character in URI");
    }
  }
}

void Uri::encodeHostPort(Data& out) const {
  encodeHost(out, mHost);
  if (mPort != 0) {
    out += ':';
    out += Data(mPort);
  }
}

void Uri::encodeParsed(Data& out) const {
  out += mScheme;
  out += ':';
  if (isSipOrSips(mScheme)) {
    if (!mUser.empty()) {
      out.appendPercentEncoded(mUser, isUserChar);
      if (!passwordPart().empty()) {
        out += ':';
        out.appendPercentEncoded(passwordPart(), isPasswordChar);
      }
      out += '@';
    }
    encodeHostPort(out);
    encodeParameters(out);
    if (mHasEmbedded && !embeddedPart().empty()) {
      out += '?';
      out += embeddedPart();
    }
  } else if (isEqualNoCase(mScheme, "tel")) {
    out += mUser;
    encodeParameters(out);
  } else {
    out += opaquePart();
  }
}

Data Uri::getAorNoPort() const {
  checkParsed();
  Data aor;
  if (!mUser.empty()) {
    aor += mUser;
    aor += '@';
  }
  encodeHost(aor, mHost);
  return aor;
}

Data Uri::getAor() const {
  Data aor = getAorNoPort();
  if (mPort != 0) {
    aor += ':';
    aor += Data(mPort);
  }
  return aor;
}

bool Uri::aorEqual(const Uri& other) const {
  checkParsed();
  other.checkParsed();
  return mUser.charUnencoded() == other.mUser.charUnencoded() &&
         isEqualNoCase(mHost, other.mHost) && mPort == other.mPort;
}

bool Uri::operator==(const Uri& other) const {
  checkParsed();
  other.checkParsed();
  if (!isEqualNoCase(mScheme, other.mScheme) || mPort != other.mPort ||
      !isEqualNoCase(mHost, other.mHost) || mUser.charUnencoded() != other.mUser.charUnencoded() ||
      passwordPart().charUnencoded() != other.passwordPart().charUnencoded() ||
      opaquePart() != other.opaquePart() || embeddedPart() != other.embeddedPart()) {
    return false;
  }
  // user, ttl, method, maddr and transport must agree when either side has
  // them; any other parameter only when both have it.
  static const ParameterTypes::Type kMustMatch[] = {ParameterTypes::user, ParameterTypes::ttl,
                                                    ParameterTypes::method, ParameterTypes::maddr,
                                                    ParameterTypes::transport};
  for (ParameterTypes::Type type : kMustMatch) {
    const Parameter* mine = findParameter(type);
    const Parameter* theirs = other.findParameter(type);
    if ((mine == nullptr) != (theirs == nullptr) ||
        (mine != nullptr && !equalParamValue(mine, theirs))) {
      return false;
    }
  }
  for (const Parameter& mine : mParameters) {
    const Parameter* theirs = mine.getType() == ParameterTypes::UNKNOWN
                                  ? other.findParameter(mine.getName())
                                  : other.findParameter(mine.getType());
    if (theirs != nullptr && !equalParamValue(&mine, theirs)) {
      return false;
    }
  }
  return true;
}

bool Uri::operator<(const Uri& other) const {
  return toData() < other.toData();
}

std::ostream& operator<<(std::ostream& os, const Uri& uri) {
  return os << uri.toData();
}

}  // namespace resip
