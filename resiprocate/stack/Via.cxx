#include "stack/Via.hxx"

#include <cstring>

#include "stack/Uri.hxx"

namespace resip {

namespace {

constexpr auto kProtocolEnd = kBlankChars.with("/");

// One sent-protocol token, shared from the text, up to a terminator (which
// is no token character) or the end.
void parseToken(ParseBuffer& pb, Data& token, const ParseBuffer::CharSet& terminators) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipWhile(kTokenChars);
  if (pb.position() == start || (!pb.eof() && !terminators.contains(*pb.position()))) {
    pb.fail(__FILE__, __LINE__, "bad sent-protocol");
  }
  pb.data(token, start);
  // The usual single blank before sent-by, without the general LWS walk.
  if (!pb.eof() && *pb.position() == ' ') {
    pb.skipChar();
  }
  pb.skipLWS();
}

// The usual transport: a token right after "SIP/2.0/" and one blank before
// sent-by, read without the general token walk. Returns false, the cursor
// unmoved, for any other form.
bool readTokenBeforeBlank(ParseBuffer& pb, Data& token) {
  const char* start = pb.position();
  const char* end = kTokenChars.skipMembers(start, pb.end());
  if (end == start || end == pb.end() || *end != ' ') {
    return false;
  }
  token.setBuf(Data::Share, start, static_cast<Data::size_type>(end - start));
  pb.reset(end + 1);
  pb.skipLWS();
  return true;
}

}  // namespace

Via::Via(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

Via::Via(Pool* pool)
    : ParserCategory(pool), mProtocolName("SIP"), mProtocolVersion("2.0"), mTransport("UDP") {}

Data& Via::protocolName() {
  checkParsedForWrite();
  return mProtocolName;
}
const Data& Via::protocolName() const {
  checkParsed();
  return mProtocolName;
}
Data& Via::protocolVersion() {
  checkParsedForWrite();
  return mProtocolVersion;
}
const Data& Via::protocolVersion() const {
  checkParsed();
  return mProtocolVersion;
}
Data& Via::transport() {
  checkParsedForWrite();
  return mTransport;
}
const Data& Via::transport() const {
  checkParsed();
  return mTransport;
}
Data& Via::sentHost() {
  checkParsedForWrite();
  return mSentHost;
}
const Data& Via::sentHost() const {
  checkParsed();
  return mSentHost;
}
int& Via::sentPort() {
  checkParsedForWrite();
  return mSentPort;
}
int Via::sentPort() const {
  checkParsed();
  return mSentPort;
}

void Via::parse(ParseBuffer& pb) {
  parseSentProtocol(pb);
  parseSentBy(pb);
  parseParameters(pb);
}

void Via::parseSentProtocol(ParseBuffer& pb) {
  static constexpr char kSip20[] = "SIP/2.0/";
  static constexpr size_t kSip20Length = sizeof(kSip20) - 1;
  pb.skipLWS();
  const char* start = pb.position();
  // Nearly every Via starts this way: one compare instead of two token scans.
  if (static_cast<size_t>(pb.end() - start) >= kSip20Length &&
      memcmp(start, kSip20, kSip20Length) == 0) {
    mProtocolName.setBuf(Data::Share, start, 3);
    mProtocolVersion.setBuf(Data::Share, start + 4, 3);
    pb.skipN(kSip20Length);
    if (readTokenBeforeBlank(pb, mTransport)) {
      return;
    }
  } else {
    parseToken(pb, mProtocolName, kProtocolEnd);
    pb.skipChar('/');
    parseToken(pb, mProtocolVersion, kProtocolEnd);
    pb.skipChar('/');
  }
  parseToken(pb, mTransport, kBlankChars);
}

void Via::parseSentBy(ParseBuffer& pb) {
  mSentPort = 0;
  readHost(pb, mSentHost, "missing sent-by host");
  pb.skipLWS();
  if (!pb.eof() && *pb.position() == ':') {
    pb.skipChar();
    pb.skipLWS();
    mSentPort = readPort(pb);
  }
}

void Via::encodeParsed(Data& out) const {
  out += mProtocolName;
  out += '/';
  out += mProtocolVersion;
  out += '/';
  out += mTransport;
  out += ' ';
  encodeHost(out, mSentHost);
  if (mSentPort != 0) {
    out += ':';
    out += Data(mSentPort);
  }
  encodeParameters(out);
}

}  // namespace resip
