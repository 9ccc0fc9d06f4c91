#include "stack/SdpContents.hxx"

#include <cstdint>
#include <limits>
#include <sstream>

#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"
#include "stack/ContentsFactory.hxx"

namespace resip {

namespace {

const Data kRtpMap("rtpmap");
const Data kRtcpFb("rtcp-fb");
const Data kFmtp("fmtp");
const Data kDefaultAddress("0.0.0.0");
const char* const kCrlf = "\r\n";

using Session = SdpContents::Session;

// The next line starts with "<letter>=".
bool atLine(const ParseBuffer& pb, char letter) {
  const char* pos = pb.position();
  return pb.end() - pos >= 2 && pos[0] == letter && pos[1] == '=';
}

bool atBlank(const ParseBuffer& pb) {
  return !pb.eof() && (*pb.position() == ' ' || *pb.position() == '\t');
}

bool atLineEnd(const ParseBuffer& pb) {
  return pb.eof() || *pb.position() == '\r' || *pb.position() == '\n';
}

void skipBlanks(ParseBuffer& pb) {
  while (atBlank(pb)) {
    pb.skipChar();
  }
}

// Blanks, then LF, or one or more CRs and LF.
void skipEol(ParseBuffer& pb) {
  skipBlanks(pb);
  if (!pb.eof() && *pb.position() == '\r') {
    while (!pb.eof() && *pb.position() == '\r') {
      pb.skipChar();
    }
  }
  pb.skipChar('\n');
}

// A copy: the parsed model outlives the buffer it was read from.
Data copyFrom(const ParseBuffer& pb, const char* anchor) {
  const char* pos = pb.position();
  return Data(anchor, static_cast<Data::size_type>(pos - anchor));
}

Data readToEol(ParseBuffer& pb) {
  const char* anchor = pb.position();
  pb.skipToOneOf(kCrlf);
  return copyFrom(pb, anchor);
}

Data readToken(ParseBuffer& pb, const char* terminators) {
  const char* anchor = pb.position();
  pb.skipToOneOf(terminators);
  return copyFrom(pb, anchor);
}

void trimTrailingBlanks(Data& text) {
  Data::size_type size = text.size();
  while (size > 0 && (text[size - 1] == ' ' || text[size - 1] == '\t')) {
    --size;
  }
  text.truncate(size);
}

SdpContents::AddrType addrTypeFromText(const Data& text) {
  if (text == "IP4") {
    return SdpContents::IP4;
  }
  return text == "IP6" ? SdpContents::IP6 : SdpContents::OtherAddrType;
}

const char* addrTypeName(SdpContents::AddrType type) {
  switch (type) {
    case SdpContents::IP4:
      return "IP4";
    case SdpContents::IP6:
      return "IP6";
    default:
      return "???";
  }
}

int64_t typedTimeUnit(ParseBuffer& pb) {
  if (pb.eof()) {
    return 1;
  }
  switch (*pb.position()) {
    case 'd':
      pb.skipChar();
      return 86400;
    case 'h':
      pb.skipChar();
      return 3600;
    case 'm':
      pb.skipChar();
      return 60;
    case 's':
      pb.skipChar();
      return 1;
    default:
      return 1;
  }
}

// A decimal number with an optional sign and unit (d, h, m, s), in seconds.
int64_t parseTypedTime(ParseBuffer& pb) {
  bool negative = false;
  if (!pb.eof() && (*pb.position() == '-' || *pb.position() == '+')) {
    negative = *pb.position() == '-';
    pb.skipChar();
  }
  const uint64_t value = pb.uInt64();
  const int64_t unit = typedTimeUnit(pb);
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / unit)) {
    pb.fail(__FILE__, __LINE__, "typed time too large");
  }
  const int64_t seconds = static_cast<int64_t>(value) * unit;
  return negative ? -seconds : seconds;
}

int parseTypedOffset(ParseBuffer& pb) {
  const int64_t seconds = parseTypedTime(pb);
  if (seconds < std::numeric_limits<int>::min() || seconds > std::numeric_limits<int>::max()) {
    pb.fail(__FILE__, __LINE__, "offset too large");
  }
  return static_cast<int>(seconds);
}

// A format token that names an RTP payload: decimal digits that fit an int.
bool payloadNumber(const Data& format, int& number) {
  if (format.empty() || format.size() > 9) {
    return false;
  }
  int value = 0;
  for (char c : format) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  number = value;
  return true;
}

const std::list<Data>& emptyValues() {
  static const std::list<Data> empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------- AttributeHelper

bool AttributeHelper::exists(const Data& key) const {
  return mAttributes.count(key) != 0;
}

const std::list<Data>& AttributeHelper::getValues(const Data& key) const {
  auto it = mAttributes.find(key);
  return it == mAttributes.end() ? emptyValues() : it->second;
}

void AttributeHelper::addAttribute(const Data& key, const Data& value) {
  mAttributeList.emplace_back(key, value);
  mAttributes[key].push_back(value);
}

void AttributeHelper::clearAttribute(const Data& key) {
  mAttributeList.remove_if(
      [&key](const std::pair<Data, Data>& attribute) { return attribute.first == key; });
  mAttributes.erase(key);
}

void AttributeHelper::parse(ParseBuffer& pb) {
  while (atLine(pb, 'a')) {
    pb.skipN(2);
    Data key = readToken(pb, ":\r\n");
    Data value;
    if (!pb.eof() && *pb.position() == ':') {
      pb.skipChar();
      value = readToEol(pb);
    }
    // Browsers send "a=rtcp-fb:100 nack "; the blank is no part of the value.
    trimTrailingBlanks(key);
    trimTrailingBlanks(value);
    skipBlanks(pb);
    if (!pb.eof()) {
      skipEol(pb);
    }
    addAttribute(key, value);
  }
}

std::ostream& AttributeHelper::encode(std::ostream& s) const {
  for (const auto& attribute : mAttributeList) {
    s << "a=" << attribute.first;
    if (!attribute.second.empty()) {
      s << ':' << attribute.second;
    }
    s << kCrlf;
  }
  return s;
}

// ---------------------------------------------------------------- Codec

const SdpContents::Session::Codec SdpContents::Session::Codec::Empty;
const SdpContents::Session::Codec SdpContents::Session::Codec::ULaw_8000("PCMU", 0, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::GSM_8000("GSM", 3, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::G723_8000("G723", 4, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::ALaw_8000("PCMA", 8, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::G722_8000("G722", 9, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::CN("CN", 13, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::G729_8000("G729", 18, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::H263("H263", 34, 90000);
const SdpContents::Session::Codec SdpContents::Session::Codec::TelephoneEvent("telephone-event",
                                                                              101, 8000);
const SdpContents::Session::Codec SdpContents::Session::Codec::FrfDialedDigit("frf-dialed-event",
                                                                              102, 8000);

Session::Codec::Codec() : mRate(0), mPayloadType(-1) {}

Session::Codec::Codec(const Data& name, int payloadType, unsigned long rate)
    : mName(name), mRate(rate), mPayloadType(payloadType) {}

Session::Codec::Codec(const Data& name, unsigned long rate, const Data& parameters,
                      const Data& encodingParameters)
    : mName(name),
      mRate(rate),
      mPayloadType(-1),
      mParameters(parameters),
      mEncodingParameters(encodingParameters) {}

void Session::Codec::parse(ParseBuffer& pb, const Medium& medium, int payloadType) {
  pb.skipWhitespace();
  mName = readToken(pb, "/");
  if (!pb.eof()) {
    pb.skipChar('/');
    mRate = pb.uInt32();
    if (!pb.eof() && *pb.position() == '/') {
      pb.skipChar();
      const char* anchor = pb.position();
      pb.skipToEnd();
      mEncodingParameters = copyFrom(pb, anchor);
    }
  }
  mPayloadType = payloadType;
  assignFormatParameters(medium);
  assignRtcpFb(medium);
}

void Session::Codec::assignFormatParameters(const Medium& medium) {
  for (const Data& value : medium.getValues(kFmtp)) {
    try {
      ParseBuffer pb(value);
      if (pb.integer() == mPayloadType) {
        pb.skipWhitespace();
        const char* anchor = pb.position();
        pb.skipToEnd();
        mParameters = copyFrom(pb, anchor);
        return;
      }
    } catch (const ParseException& e) {
      InfoLog(<< "Caught exception when parsing a=fmtp: " << e);
    }
  }
}

void Session::Codec::assignRtcpFb(const Medium& medium) {
  for (const Data& value : medium.getValues(kRtcpFb)) {
    try {
      ParseBuffer pb(value);
      if (!pb.eof() && *pb.position() == '*') {
        pb.skipChar();
      } else if (pb.integer() != mPayloadType) {
        continue;
      }
      pb.skipWhitespace();
      const char* anchor = pb.position();
      pb.skipToEnd();
      mRtcpFb.push_back(copyFrom(pb, anchor));
    } catch (const ParseException& e) {
      InfoLog(<< "Caught exception when parsing a=rtcp-fb: " << e);
    }
  }
}

bool Session::Codec::operator==(const Codec& rhs) const {
  const bool sameEncoding = mEncodingParameters == rhs.mEncodingParameters ||
                            (mEncodingParameters.empty() && rhs.mEncodingParameters == "1") ||
                            (rhs.mEncodingParameters.empty() && mEncodingParameters == "1");
  return isEqualNoCase(mName, rhs.mName) && mRate == rhs.mRate && sameEncoding;
}

const std::unordered_map<int, Session::Codec>& Session::Codec::staticPayloadCodecs() {
  // Built once, thread-safely; the L16 entries carry the channel count in
  // their names and no entry has encoding parameters.
  static const std::unordered_map<int, Codec> codecs = [] {
    std::unordered_map<int, Codec> table;
    const struct {
      int payloadType;
      const char* name;
      unsigned long rate;
    } rows[] = {
        {0, "PCMU", 8000},    {3, "GSM", 8000},     {4, "G723", 8000},   {5, "DVI4", 8000},
        {6, "DVI4", 16000},   {7, "LPC", 8000},     {8, "PCMA", 8000},   {9, "G722", 8000},
        {10, "L16-2", 44100}, {11, "L16-1", 44100}, {12, "QCELP", 8000}, {13, "CN", 8000},
        {14, "MPA", 90000},   {15, "G728", 8000},   {16, "DVI4", 11025}, {17, "DVI4", 22050},
        {18, "G729", 8000},   {25, "CelB", 90000},  {26, "JPEG", 90000}, {28, "nv", 90000},
        {31, "H261", 90000},  {32, "MPV", 90000},   {33, "MP2T", 90000}, {34, "H263", 90000}};
    for (const auto& row : rows) {
      table.emplace(row.payloadType, Codec(row.name, row.payloadType, row.rate));
    }
    return table;
  }();
  return codecs;
}

std::ostream& operator<<(std::ostream& s, const SdpContents::Session::Codec& codec) {
  s << codec.getName() << '/' << codec.getRate();
  if (!codec.encodingParameters().empty()) {
    s << '/' << codec.encodingParameters();
  }
  return s;
}

// ---------------------------------------------------------------- Direction

const Session::Direction Session::Direction::INACTIVE("inactive", false, false);
const Session::Direction Session::Direction::SENDONLY("sendonly", true, false);
const Session::Direction Session::Direction::RECVONLY("recvonly", false, true);
const Session::Direction Session::Direction::SENDRECV("sendrecv", true, true);

Session::Direction::Direction(const char* name, bool send, bool recv)
    : mName(name), mSend(send), mRecv(recv) {}

const std::vector<const Session::Direction*>& Session::Direction::ordered() {
  static const std::vector<const Direction*> order = {&SENDRECV, &RECVONLY, &SENDONLY, &INACTIVE};
  return order;
}

bool Session::Direction::isDirectionName(const Data& name) {
  for (const Direction* direction : ordered()) {
    if (direction->name() == name) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- Origin

Session::Origin::Origin() : mSessionId(0), mVersion(0), mAddrType(IP4), mAddress(kDefaultAddress) {}

Session::Origin::Origin(const Data& user, uint64_t sessionId, uint64_t version, AddrType addrType,
                        const Data& address)
    : mUser(user),
      mSessionId(sessionId),
      mVersion(version),
      mAddrType(addrType),
      mAddress(address) {}

void Session::Origin::setAddress(const Data& address, AddrType addrType) {
  mAddress = address;
  mAddrType = addrType;
}

void Session::Origin::parse(ParseBuffer& pb) {
  pb.skipChars("o=");
  mUser = readToken(pb, " \r\n");
  pb.skipChar(' ');
  try {
    mSessionId = pb.uInt64();
  } catch (const ParseException& e) {
    WarningLog(<< "Exception parsing origin sessionid: " << e);
  }
  pb.skipToChar(' ');
  pb.skipChar(' ');
  try {
    mVersion = pb.uInt64();
  } catch (const ParseException& e) {
    WarningLog(<< "Exception parsing origin version: " << e);
  }
  pb.skipToChar(' ');
  pb.skipChar(' ');
  pb.skipChars("IN ");
  mAddrType = addrTypeFromText(readToken(pb, " \r\n"));
  pb.skipChar(' ');
  mAddress = readToken(pb, " \t\r\n");
  skipEol(pb);
}

std::ostream& Session::Origin::encode(std::ostream& s) const {
  s << "o=" << mUser << ' ' << mSessionId << ' ' << mVersion << " IN " << addrTypeName(mAddrType)
    << ' ' << mAddress << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Contact

Session::Contact::Contact(const Data& address, const Data& freeText)
    : mAddress(address), mFreeText(freeText) {}

// "address (free text)" or "free text <address>"; a backslash escapes inside
// the brackets.
void Session::Contact::parse(ParseBuffer& pb, char letter) {
  pb.skipChar(letter);
  pb.skipChar('=');
  const char* anchor = pb.position();
  pb.skipToOneOf("<(\r\n");
  const char opening = pb.eof() ? '\n' : *pb.position();
  if (opening == '(' || opening == '<') {
    Data before = copyFrom(pb, anchor);
    pb.skipChar();
    const char closing = opening == '(' ? ')' : '>';
    const char* inner = pb.position();
    pb.skipToEndQuote(closing);
    Data bracketed = copyFrom(pb, inner);
    pb.skipChar(closing);
    pb.skipToOneOf(kCrlf);
    if (opening == '(') {
      // The blank in front of "(" belongs to the printed form.
      trimTrailingBlanks(before);
      mAddress = before;
      mFreeText = bracketed;
    } else {
      mFreeText = before;
      mAddress = bracketed;
    }
  } else {
    mAddress = copyFrom(pb, anchor);
    mFreeText.clear();
  }
  skipEol(pb);
}

std::ostream& Session::Contact::encode(std::ostream& s, char letter) const {
  s << letter << '=' << mAddress;
  if (!mFreeText.empty()) {
    s << " (" << mFreeText << ')';
  }
  s << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Connection

Session::Connection::Connection() : mAddrType(IP4), mTTL(0) {}

Session::Connection::Connection(AddrType addrType, const Data& address, unsigned long ttl)
    : mAddrType(addrType), mAddress(address), mTTL(ttl) {}

void Session::Connection::setAddress(const Data& address, AddrType addrType) {
  mAddress = address;
  mAddrType = addrType;
}

bool Session::Connection::parseUpToCount(ParseBuffer& pb) {
  pb.skipChars("c=");
  pb.skipChars("IN ");
  mAddrType = addrTypeFromText(readToken(pb, " \r\n"));
  pb.skipChar(' ');
  mAddress = readToken(pb, "/ \t\r\n");
  if (pb.eof() || *pb.position() != '/') {
    return false;
  }
  if (mAddrType != IP4) {
    return true;
  }
  pb.skipChar('/');
  mTTL = pb.uInt32();
  return !pb.eof() && *pb.position() == '/';
}

std::ostream& Session::Connection::encode(std::ostream& s) const {
  s << "c=IN " << addrTypeName(mAddrType) << ' ' << mAddress;
  if (mTTL != 0) {
    s << '/' << mTTL;
  }
  s << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Bandwidth

Session::Bandwidth::Bandwidth() : mKbPerSecond(0) {}

Session::Bandwidth::Bandwidth(const Data& modifier, unsigned long kbPerSecond)
    : mModifier(modifier), mKbPerSecond(kbPerSecond) {}

void Session::Bandwidth::parse(ParseBuffer& pb) {
  pb.skipChars("b=");
  mModifier = readToken(pb, ":\r\n");
  if (pb.eof() || *pb.position() != ':') {
    pb.fail(__FILE__, __LINE__);
  }
  pb.skipChar(':');
  mKbPerSecond = pb.uInt32();
  skipEol(pb);
}

std::ostream& Session::Bandwidth::encode(std::ostream& s) const {
  s << "b=" << mModifier << ':' << mKbPerSecond << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Time

Session::Time::Repeat::Repeat() : mInterval(0), mDuration(0) {}

Session::Time::Repeat::Repeat(unsigned long interval, unsigned long duration,
                              std::list<int64_t> offsets)
    : mInterval(static_cast<uint32_t>(interval)),
      mDuration(static_cast<uint32_t>(duration)),
      mOffsets(std::move(offsets)) {}

void Session::Time::Repeat::parse(ParseBuffer& pb) {
  pb.skipChars("r=");
  mInterval = static_cast<uint32_t>(parseTypedTime(pb));
  pb.skipChar(' ');
  mDuration = static_cast<uint32_t>(parseTypedTime(pb));
  for (skipBlanks(pb); !atLineEnd(pb); skipBlanks(pb)) {
    mOffsets.push_back(parseTypedTime(pb));
  }
  skipEol(pb);
}

std::ostream& Session::Time::Repeat::encode(std::ostream& s) const {
  s << "r=" << mInterval << ' ' << mDuration << 's';
  for (int64_t offset : mOffsets) {
    s << ' ' << offset << 's';
  }
  s << kCrlf;
  return s;
}

Session::Time::Time() : mStart(0), mStop(0) {}

Session::Time::Time(uint64_t start, uint64_t stop) : mStart(start), mStop(stop) {}

void Session::Time::parse(ParseBuffer& pb) {
  pb.skipChars("t=");
  mStart = pb.uInt32();
  pb.skipChar(' ');
  mStop = pb.uInt32();
  skipEol(pb);
  while (atLine(pb, 'r')) {
    Repeat repeat;
    repeat.parse(pb);
    mRepeats.push_back(repeat);
  }
}

std::ostream& Session::Time::encode(std::ostream& s) const {
  s << "t=" << mStart << ' ' << mStop << kCrlf;
  for (const Repeat& repeat : mRepeats) {
    repeat.encode(s);
  }
  return s;
}

// ---------------------------------------------------------------- Timezones

void Session::Timezones::parse(ParseBuffer& pb) {
  pb.skipChars("z=");
  for (skipBlanks(pb); !atLineEnd(pb); skipBlanks(pb)) {
    const uint64_t time = pb.uInt64();
    pb.skipChar(' ');
    mAdjustments.emplace_back(time, parseTypedOffset(pb));
  }
  skipEol(pb);
}

std::ostream& Session::Timezones::encode(std::ostream& s) const {
  if (mAdjustments.empty()) {
    return s;
  }
  s << "z=";
  bool first = true;
  for (const Adjustment& adjustment : mAdjustments) {
    s << (first ? "" : " ") << adjustment.time << ' ' << adjustment.offset << 's';
    first = false;
  }
  s << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Encryption

Session::Encryption::Encryption() : mMethod(NoEncryption) {}

Session::Encryption::Encryption(KeyType method, const Data& key) : mMethod(method), mKey(key) {}

void Session::Encryption::parse(ParseBuffer& pb) {
  pb.skipChars("k=");
  const char* anchor = pb.position();
  pb.skipToOneOf(":\r\n");
  const Data method = copyFrom(pb, anchor);
  if (!pb.eof() && *pb.position() == ':') {
    pb.skipChar();
    if (method == "clear") {
      mMethod = Clear;
    } else if (method == "base64") {
      mMethod = Base64;
    } else if (method == "uri") {
      mMethod = UriKey;
    }
    mKey = readToEol(pb);
  } else if (method == "prompt") {
    mMethod = Prompt;
  }
  skipEol(pb);
}

std::ostream& Session::Encryption::encode(std::ostream& s) const {
  static const char* const names[] = {"????", "prompt", "clear", "base64", "uri"};
  s << "k=" << names[mMethod];
  if (mMethod != Prompt) {
    s << ':' << mKey;
  }
  s << kCrlf;
  return s;
}

// ---------------------------------------------------------------- Medium

Session::Medium::Medium() : mSession(nullptr), mPort(0), mMulticast(1), mRtpMapDone(false) {}

Session::Medium::Medium(const Data& name, int port, unsigned long multicast, const Data& protocol)
    : mSession(nullptr),
      mName(name),
      mPort(port),
      mMulticast(multicast),
      mProtocol(protocol),
      mRtpMapDone(false) {}

Session::Medium::Medium(const Medium& rhs)
    : mSession(nullptr),
      mName(rhs.mName),
      mPort(rhs.mPort),
      mMulticast(rhs.mMulticast),
      mProtocol(rhs.mProtocol),
      mFormats(rhs.mFormats),
      mCodecs(rhs.mCodecs),
      mTransport(rhs.mTransport),
      mInformation(rhs.mInformation),
      mConnections(rhs.mConnections),
      mBandwidths(rhs.mBandwidths),
      mEncryption(rhs.mEncryption),
      mAttributeHelper(rhs.mAttributeHelper),
      mRtpMapDone(rhs.mRtpMapDone),
      mRtpMap(rhs.mRtpMap) {}

Session::Medium& Session::Medium::operator=(const Medium& rhs) {
  if (this != &rhs) {
    mSession = nullptr;
    mName = rhs.mName;
    mPort = rhs.mPort;
    mMulticast = rhs.mMulticast;
    mProtocol = rhs.mProtocol;
    mFormats = rhs.mFormats;
    mCodecs = rhs.mCodecs;
    mTransport = rhs.mTransport;
    mInformation = rhs.mInformation;
    mConnections = rhs.mConnections;
    mBandwidths = rhs.mBandwidths;
    mEncryption = rhs.mEncryption;
    mAttributeHelper = rhs.mAttributeHelper;
    mRtpMapDone = rhs.mRtpMapDone;
    mRtpMap = rhs.mRtpMap;
  }
  return *this;
}

std::list<Session::Connection> Session::Medium::getMediumConnections() const {
  if (!mConnections.empty()) {
    return mConnections;
  }
  if (mSession != nullptr && !mSession->connection().getAddress().empty()) {
    return {mSession->connection()};
  }
  return {};
}

void Session::Medium::setConnection(const Connection& connection) {
  mConnections.assign(1, connection);
}

void Session::Medium::setBandwidth(const Bandwidth& bandwidth) {
  mBandwidths.assign(1, bandwidth);
}

bool Session::Medium::ownsDirection() const {
  for (const Direction* direction : Direction::ordered()) {
    if (mAttributeHelper.exists(direction->name())) {
      return true;
    }
  }
  return false;
}

bool Session::Medium::exists(const Data& key) const {
  if (mAttributeHelper.exists(key)) {
    return true;
  }
  // RFC 4566: a medium's own direction replaces the session's.
  if (Direction::isDirectionName(key) && ownsDirection()) {
    return false;
  }
  return mSession != nullptr && mSession->exists(key);
}

const std::list<Data>& Session::Medium::getValues(const Data& key) const {
  if (mAttributeHelper.exists(key)) {
    return mAttributeHelper.getValues(key);
  }
  if (mSession == nullptr || (Direction::isDirectionName(key) && ownsDirection())) {
    return emptyValues();
  }
  return mSession->getValues(key);
}

void Session::Medium::addAttribute(const Data& key, const Data& value) {
  mAttributeHelper.addAttribute(key, value);
  if (key == kRtpMap) {
    mRtpMapDone = false;
  }
}

void Session::Medium::clearAttribute(const Data& key) {
  mAttributeHelper.clearAttribute(key);
  if (key == kRtpMap) {
    mRtpMapDone = false;
  }
}

std::list<Session::Codec>& Session::Medium::codecs() {
  if (!mRtpMapDone) {
    buildCodecs();
  }
  return mCodecs;
}

const std::list<Session::Codec>& Session::Medium::codecs() const {
  return const_cast<Medium*>(this)->codecs();
}

void Session::Medium::addCodec(const Codec& codec) {
  codecs();
  mCodecs.push_back(codec);
}

void Session::Medium::clearCodecs() {
  mFormats.clear();
  mCodecs.clear();
  mAttributeHelper.clearAttribute(kRtpMap);
  mAttributeHelper.clearAttribute(kRtcpFb);
  mAttributeHelper.clearAttribute(kFmtp);
}

const Session::Direction& Session::Medium::getDirection(const Direction& defaultDirection) const {
  for (const Direction* direction : Direction::ordered()) {
    if (exists(direction->name())) {
      return *direction;
    }
  }
  return mSession != nullptr ? mSession->getDirection() : defaultDirection;
}

void Session::Medium::buildCodecs() {
  mRtpMapDone = true;
  if (exists(kRtpMap)) {
    for (const Data& value : getValues(kRtpMap)) {
      ParseBuffer pb(value);
      const int payloadType = pb.integer();
      try {
        mRtpMap[payloadType].parse(pb, *this, payloadType);
      } catch (const ParseException& e) {
        ErrLog(<< "Caught exception: " << e);
        mRtpMap.erase(payloadType);
      }
    }
  }
  std::list<Data> formats;
  formats.swap(mFormats);
  for (const Data& format : formats) {
    appendCodecForFormat(format);
  }
  mAttributeHelper.clearAttribute(kRtpMap);
  mAttributeHelper.clearAttribute(kRtcpFb);
  mAttributeHelper.clearAttribute(kFmtp);
}

// Tokens that are no payload number ("t38", "webrtc-datachannel") stay formats.
void Session::Medium::appendCodecForFormat(const Data& format) {
  int payloadType = 0;
  if (!payloadNumber(format, payloadType)) {
    mFormats.push_back(format);
    return;
  }
  auto mapped = mRtpMap.find(payloadType);
  if (mapped != mRtpMap.end()) {
    mCodecs.push_back(mapped->second);
    return;
  }
  const auto& staticCodecs = Codec::staticPayloadCodecs();
  auto known = staticCodecs.find(payloadType);
  if (known != staticCodecs.end()) {
    Codec codec(known->second);
    codec.assignFormatParameters(*this);
    codec.assignRtcpFb(*this);
    mCodecs.push_back(codec);
  }
}

void Session::Medium::parse(ParseBuffer& pb) {
  pb.skipChars("m=");
  mName = readToken(pb, " \r\n");
  pb.skipChar(' ');
  mPort = pb.integer();
  if (!pb.eof() && *pb.position() == '/') {
    pb.skipChar();
    mMulticast = pb.uInt64();
  }
  pb.skipChar(' ');
  mProtocol = readToken(pb, " \t\r\n");
  while (atBlank(pb)) {
    pb.skipChar();
    Data format = readToken(pb, " \t\r\n");
    if (!format.empty()) {
      mFormats.push_back(format);
    }
  }
  skipEol(pb);
  if (atLine(pb, 'i')) {
    pb.skipN(2);
    mInformation = readToEol(pb);
    skipEol(pb);
  }
  mAttributeHelper.parse(pb);
  while (atLine(pb, 'c')) {
    parseConnectionLine(pb);
  }
  mAttributeHelper.parse(pb);
  while (atLine(pb, 'b')) {
    Bandwidth bandwidth;
    bandwidth.parse(pb);
    mBandwidths.push_back(bandwidth);
  }
  mAttributeHelper.parse(pb);
  if (atLine(pb, 'k')) {
    mEncryption.parse(pb);
  }
  mAttributeHelper.parse(pb);
}

void Session::Medium::parseConnectionLine(ParseBuffer& pb) {
  Connection connection;
  if (!connection.parseUpToCount(pb)) {
    mConnections.push_back(connection);
    skipEol(pb);
    return;
  }
  pb.skipChar('/');
  const uint32_t count = pb.uInt32();
  if (count > 255) {
    pb.fail(__FILE__, __LINE__, "Too many connection addresses");
  }
  if (connection.getAddress().empty()) {
    pb.fail(__FILE__, __LINE__, "IP address expected");
  }
  expandConnection(pb, connection, count);
  skipEol(pb);
}

// RFC 4566 section 5.7: "addr/ttl/3" stands for addr and the next two
// addresses. A range that would run past the last address of its part is
// malformed input, never a made-up address.
void Session::Medium::expandConnection(ParseBuffer& pb, const Connection& connection,
                                       unsigned count) {
  const Data& address = connection.getAddress();
  const Data::size_type dot = address.rfind('.');
  const Data::size_type colon = address.rfind(':');
  if (dot == Data::npos && colon == Data::npos) {
    mConnections.push_back(connection);
    return;
  }
  const bool decimal = colon == Data::npos || (dot != Data::npos && dot > colon);
  const Data::size_type split = decimal ? dot : colon;
  const Data prefix = address.substr(0, split + 1);
  const Data last = address.substr(split + 1);
  const uint32_t limit = decimal ? 255 : 0xffff;
  uint32_t first = 0;
  bool valid = count > 0 && !last.empty() && last.size() <= (decimal ? 3u : 4u);
  for (Data::size_type i = 0; valid && i < last.size(); ++i) {
    const char c = last[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = !decimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    valid = digit || hexLetter;
    const uint32_t value = digit ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
    first = first * (decimal ? 10 : 16) + value;
  }
  if (!valid || first > limit || count - 1 > limit - first) {
    pb.fail(__FILE__, __LINE__, "connection address range out of bounds");
  }
  mConnections.push_back(connection);
  for (unsigned i = 1; i < count; ++i) {
    std::ostringstream next;
    next << prefix;
    if (decimal) {
      next << first + i;
    } else {
      next << std::hex << first + i;
    }
    mConnections.emplace_back(connection.getAddressType(), Data(next.str()), connection.ttl());
  }
}

std::ostream& Session::Medium::encode(std::ostream& s) const {
  s << "m=" << mName << ' ' << mPort;
  if (mMulticast > 1) {
    s << '/' << mMulticast;
  }
  s << ' ' << mProtocol;
  for (const Data& format : mFormats) {
    s << ' ' << format;
  }
  for (const Codec& codec : mCodecs) {
    s << ' ' << codec.payloadType();
  }
  s << kCrlf;
  if (!mInformation.empty()) {
    s << "i=" << mInformation << kCrlf;
  }
  for (const Connection& connection : mConnections) {
    connection.encode(s);
  }
  for (const Bandwidth& bandwidth : mBandwidths) {
    bandwidth.encode(s);
  }
  if (mEncryption.getMethod() != Encryption::NoEncryption) {
    mEncryption.encode(s);
  }
  for (const Codec& codec : mCodecs) {
    s << "a=rtpmap:" << codec.payloadType() << ' ' << codec << kCrlf;
    if (!codec.parameters().empty()) {
      s << "a=fmtp:" << codec.payloadType() << ' ' << codec.parameters() << kCrlf;
    }
    for (const Data& feedback : codec.rtcpFb()) {
      s << "a=rtcp-fb:" << codec.payloadType() << ' ' << feedback << kCrlf;
    }
  }
  mAttributeHelper.encode(s);
  return s;
}

// ---------------------------------------------------------------- Session

Session::Session() : mVersion(0) {}

Session::Session(int version, const Origin& origin, const Data& name)
    : mVersion(version), mOrigin(origin), mName(name) {}

Session::Session(const Session& rhs)
    : mVersion(rhs.mVersion),
      mOrigin(rhs.mOrigin),
      mName(rhs.mName),
      mMedia(rhs.mMedia),
      mInformation(rhs.mInformation),
      mUri(rhs.mUri),
      mEmails(rhs.mEmails),
      mPhones(rhs.mPhones),
      mConnection(rhs.mConnection),
      mBandwidths(rhs.mBandwidths),
      mTimes(rhs.mTimes),
      mTimezones(rhs.mTimezones),
      mEncryption(rhs.mEncryption),
      mAttributeHelper(rhs.mAttributeHelper) {
  pointMediaAtThis();
}

Session& Session::operator=(const Session& rhs) {
  if (this != &rhs) {
    mVersion = rhs.mVersion;
    mOrigin = rhs.mOrigin;
    mName = rhs.mName;
    mMedia = rhs.mMedia;
    mInformation = rhs.mInformation;
    mUri = rhs.mUri;
    mEmails = rhs.mEmails;
    mPhones = rhs.mPhones;
    mConnection = rhs.mConnection;
    mBandwidths = rhs.mBandwidths;
    mTimes = rhs.mTimes;
    mTimezones = rhs.mTimezones;
    mEncryption = rhs.mEncryption;
    mAttributeHelper = rhs.mAttributeHelper;
    pointMediaAtThis();
  }
  return *this;
}

void Session::pointMediaAtThis() {
  for (Medium& medium : mMedia) {
    medium.setSession(this);
  }
}

void Session::resetMediaCodecs() {
  for (Medium& medium : mMedia) {
    medium.mRtpMapDone = false;
  }
}

Session::Medium& Session::addMedium(const Medium& medium) {
  mMedia.push_back(medium);
  mMedia.back().setSession(this);
  return mMedia.back();
}

bool Session::exists(const Data& key) const {
  return mAttributeHelper.exists(key);
}

const std::list<Data>& Session::getValues(const Data& key) const {
  return mAttributeHelper.getValues(key);
}

void Session::addAttribute(const Data& key, const Data& value) {
  mAttributeHelper.addAttribute(key, value);
  if (key == kRtpMap) {
    resetMediaCodecs();
  }
}

void Session::clearAttribute(const Data& key) {
  mAttributeHelper.clearAttribute(key);
  if (key == kRtpMap) {
    resetMediaCodecs();
  }
}

const Session::Direction& Session::getDirection() const {
  for (const Direction* direction : Direction::ordered()) {
    if (exists(direction->name())) {
      return *direction;
    }
  }
  return Direction::SENDRECV;
}

// RFC 4566 section 5 order; the first line out of order ends the session and
// everything from it on is ignored.
void Session::parse(ParseBuffer& pb) {
  pb.skipChars("v=");
  mVersion = pb.integer();
  skipEol(pb);
  mOrigin.parse(pb);
  pb.skipChars("s=");
  mName = readToEol(pb);
  skipEol(pb);
  if (atLine(pb, 'i')) {
    pb.skipN(2);
    mInformation = readToEol(pb);
    skipEol(pb);
  }
  if (atLine(pb, 'u')) {
    pb.skipN(2);
    mUri = readToken(pb, " \t\r\n");
    skipEol(pb);
  }
  parseContacts(pb);
  if (atLine(pb, 'c')) {
    const char* lineStart = pb.position();
    Connection connection;
    if (connection.parseUpToCount(pb)) {
      // Only media expand address counts.
      pb.reset(lineStart);
      return;
    }
    skipEol(pb);
    mConnection = connection;
  }
  while (atLine(pb, 'b')) {
    Bandwidth bandwidth;
    bandwidth.parse(pb);
    mBandwidths.push_back(bandwidth);
  }
  parseTimes(pb);
  if (atLine(pb, 'z')) {
    mTimezones.parse(pb);
  }
  if (atLine(pb, 'k')) {
    mEncryption.parse(pb);
  }
  mAttributeHelper.parse(pb);
  while (atLine(pb, 'm')) {
    mMedia.emplace_back();
    mMedia.back().setSession(this);
    mMedia.back().parse(pb);
  }
}

void Session::parseContacts(ParseBuffer& pb) {
  while (atLine(pb, 'e')) {
    Email email;
    email.parse(pb);
    mEmails.push_back(email);
  }
  while (atLine(pb, 'p')) {
    Phone phone;
    phone.parse(pb);
    mPhones.push_back(phone);
  }
}

void Session::parseTimes(ParseBuffer& pb) {
  while (atLine(pb, 't')) {
    Time time;
    time.parse(pb);
    mTimes.push_back(time);
  }
}

std::ostream& Session::encode(std::ostream& s) const {
  s << "v=" << mVersion << kCrlf;
  mOrigin.encode(s);
  s << "s=" << mName << kCrlf;
  if (!mInformation.empty()) {
    s << "i=" << mInformation << kCrlf;
  }
  if (!mUri.empty()) {
    s << "u=" << mUri << kCrlf;
  }
  encodeContacts(s);
  if (!mConnection.getAddress().empty()) {
    mConnection.encode(s);
  }
  for (const Bandwidth& bandwidth : mBandwidths) {
    bandwidth.encode(s);
  }
  encodeTimes(s);
  mTimezones.encode(s);
  if (mEncryption.getMethod() != Encryption::NoEncryption) {
    mEncryption.encode(s);
  }
  mAttributeHelper.encode(s);
  for (const Medium& medium : mMedia) {
    medium.encode(s);
  }
  return s;
}

void Session::encodeContacts(std::ostream& s) const {
  for (const Email& email : mEmails) {
    email.encode(s);
  }
  for (const Phone& phone : mPhones) {
    phone.encode(s);
  }
}

void Session::encodeTimes(std::ostream& s) const {
  if (mTimes.empty()) {
    s << "t=0 0" << kCrlf;
    return;
  }
  for (const Time& time : mTimes) {
    time.encode(s);
  }
}

// ---------------------------------------------------------------- SdpContents

const SdpContents SdpContents::Empty;

SdpContents::SdpContents() : Contents(getStaticType()) {}

SdpContents::SdpContents(const HeaderFieldValue& hfv, const Mime& contentType)
    : Contents(hfv, contentType) {}

std::unique_ptr<Contents> SdpContents::clone() const {
  return std::make_unique<SdpContents>(*this);
}

const Mime& SdpContents::getStaticType() {
  static const Mime type("application", "sdp");
  return type;
}

bool SdpContents::init() {
  static const ContentsFactory<SdpContents> factory;
  return true;
}

const SdpContents::Session& SdpContents::session() const {
  checkParsed();
  return mSession;
}

SdpContents::Session& SdpContents::session() {
  checkParsedForWrite();
  return mSession;
}

// A failed parse is retried on the next access, so every attempt starts from
// an empty session.
void SdpContents::parse(ParseBuffer& pb) {
  mSession = Session();
  mSession.parse(pb);
}

std::ostream& SdpContents::encodeParsed(std::ostream& s) const {
  return mSession.encode(s);
}

}  // namespace resip
