/*
 * Turns a parsed resip SDP body into the Sdp object model, with one SdpMediaLine for each medium.
 * The session part is converted first, because its RS and RR bandwidths decide whether a media
 * line starts with RTCP enabled. A medium then passes through a chain of small converters that
 * read its attributes and fill the same line, and some of them use what an earlier one stored
 * there. When a medium carries a potential configuration, the media conversion runs again on
 * altered copies of the session and the results are attached to the line as views. Text is read
 * through ParseBuffer, whose failed expectations surface as ParseException, while unknown keywords
 * mostly cause a value to be skipped.
 */
#include "sdpcontainer/SdpContentsConverter.hxx"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"

namespace sdpcontainer {

namespace {

using resip::Data;
using resip::ParseBuffer;
using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

// ------------------------------------------------------------ small readers

Data copyFrom(const ParseBuffer& pb, const char* anchor) {
  // The anchor must come from the same buffer and lie at or before the current position, since the
  // difference becomes the length of the copy. The result owns its characters, so it outlives the
  // buffer.
  const char* pos = pb.position();
  return Data(anchor, static_cast<Data::size_type>(pos - anchor));
}

// The text up to the next blank or the end.
Data token(ParseBuffer& pb) {
  const char* anchor = pb.position();
  pb.skipToChar(' ');
  return copyFrom(pb, anchor);
}

// Stops in front of the terminator and leaves it unread, so the caller has to consume it before
// reading on. If none of the terminators occurs, the rest of the buffer is returned.
Data tokenUpTo(ParseBuffer& pb, const char* terminators) {
  const char* anchor = pb.position();
  pb.skipToOneOf(terminators);
  return copyFrom(pb, anchor);
}

// Skips blanks and reads the next token; empty at the end.
Data nextToken(ParseBuffer& pb) {
  pb.skipWhitespace();
  return token(pb);
}

// The end test has to come first, because the position at the end points behind the text and must
// not be dereferenced.
bool at(const ParseBuffer& pb, char c) {
  return !pb.eof() && *pb.position() == c;
}

// Compares characters directly instead of calling std::isdigit, which depends on the locale and is
// undefined for negative char values such as bytes of UTF-8 text.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Leading digits (after blanks and an optional "+"); 0 without any, the
// largest value on overflow.
uint32_t leadingUnsigned(const Data& text) {
  Data::size_type i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  if (i < text.size() && text[i] == '+') {
    ++i;
  }
  uint64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // The value is at most UINT32_MAX before each step, so the multiplication cannot overflow 64
    // bits. For "4294967296" the last step computes 429496729 * 10 + 6 and clamps it to
    // 4294967295, and further digits keep it there.
    value = std::min<uint64_t>(value * 10 + uint64_t(text[i] - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

// A signed decimal integer at the start of the text, 0 without one.
int32_t leadingInteger(const Data& text) {
  const bool negative = !text.empty() && text[0] == '-';
  // The sign is cut off here because leadingUnsigned accepts a plus but stops at a minus. "-5" is
  // read as 5 and then negated. The sign must be the first character: with a blank before it, "
  // -5" gives 0.
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  const int64_t magnitude = leadingUnsigned(sign ? text.substr(1) : text);
  const int64_t value = negative ? -magnitude : magnitude;
  // The magnitude can reach 4294967295, which does not fit an int32_t, so the value is clamped
  // before the cast: "3000000000" becomes 2147483647 and "-3000000000" becomes -2147483648.
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, INT32_MAX), INT32_MIN));
}

// A decimal number with an optional fraction, read without the C locale's
// help; 0 without a number.
double decimalNumber(const Data& text) {
  double value = 0;
  Data::size_type i = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    // Each further digit counts a tenth of the one before it. "12.25" yields 12, then adds 2 * 0.1
    // and 5 * 0.01. Reading stops at the first character that is not a digit, and a sign is not
    // accepted.
    for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
    }
  }
  return value;
}

// Returns a pointer into the list that getValues refers to, or null when there is no value. The
// pointer is borrowed, so it must not be used after the medium is gone or its attributes have
// changed.
const Data* firstValue(const Medium& medium, const char* key) {
  const std::list<Data>& values = medium.getValues(key);
  return values.empty() ? nullptr : &values.front();
}

// Throws the same exception type that ParseBuffer uses, so a caller of convert handles one kind of
// error for bad input. Being noreturn, it lets the checks below go without a return behind the
// call.
[[noreturn]] void malformed(const char* text) {
  throw resip::ParseException(text, "SDP", __FILE__, __LINE__);
}

// x^e modulo 2^32 by squaring, so a huge exponent costs nothing.
uint32_t power(uint32_t base, uint32_t exponent) {
  // Walks through the exponent bit by bit, so it takes at most 32 rounds. For 2^20 the base
  // becomes 2, 4, 16, 256, 65536, and the set bits 2 and 4 multiply 16 by 65536 to give 1048576.
  // An exponent of 0 gives 1, and 2^32 wraps to 0.
  uint32_t result = 1;
  while (exponent != 0) {
    if (exponent & 1u) {
      result *= base;
    }
    base *= base;
    exponent >>= 1;
  }
  return result;
}

// ------------------------------------------------------------ session level

Data contactText(const Session::Contact& contact) {
  if (contact.getFreeText().empty()) {
    return contact.getAddress();
  }
  return contact.getAddress() + " (" + contact.getFreeText() + ")";
}

// Compares the mapped types rather than the raw modifier strings, so both sides go through the
// same name lookup. The last argument selects whether the bandwidth has to be zero or has to be
// nonzero. Two unknown modifiers would compare equal, which is why the callers skip
// BANDWIDTH_TYPE_NONE first.
bool isBandwidth(const Session::Bandwidth& bandwidth, const char* modifier, bool zero) {
  return Sdp::getBandwidthTypeFromString(bandwidth.modifier().c_str()) ==
             Sdp::getBandwidthTypeFromString(modifier) &&
         (bandwidth.kbPerSecond() == 0) == zero;
}

// RFC 3556: RS and RR bandwidths of 0 switch RTCP off.
bool convertSessionBandwidths(const Session& session, Sdp& sdp) {
  // The two flags are collected over the whole list because RS and RR arrive as separate entries
  // in either order. RTCP is reported off when both were seen with 0; a lone "RS:0" leaves it on.
  bool rsZero = false;
  bool rrZero = false;
  for (const Session::Bandwidth& bandwidth : session.bandwidths()) {
    const Sdp::BandwidthType type = Sdp::getBandwidthTypeFromString(bandwidth.modifier().c_str());
    if (type == Sdp::BANDWIDTH_TYPE_NONE) {
      continue;
    }
    sdp.addBandwidth(type, static_cast<uint32_t>(bandwidth.kbPerSecond()));
    rsZero = rsZero || isBandwidth(bandwidth, "RS", true);
    rrZero = rrZero || isBandwidth(bandwidth, "RR", true);
  }
  return !(rsZero && rrZero);
}

// Repeats belong to one time entry and are nested in it, whereas zone adjustments apply to the
// session as a whole and are therefore added after the loop over the times.
void convertTimes(const Session& session, Sdp& sdp) {
  for (const Session::Time& time : session.getTimes()) {
    Sdp::Time converted{time.getStart(), time.getStop(), {}};
    for (const Session::Time::Repeat& repeat : time.getRepeats()) {
      converted.repeats.push_back({static_cast<uint32_t>(repeat.getInterval()),
                                   static_cast<uint32_t>(repeat.getDuration()),
                                   {repeat.getOffsets().begin(), repeat.getOffsets().end()}});
    }
    sdp.addTime(converted);
  }
  for (const auto& adjustment : session.getZones().getAdjustments()) {
    sdp.addTimeZone(static_cast<int64_t>(adjustment.time), adjustment.offset);
  }
}

// Reads a value such as "BUNDLE audio video" into the semantics and the tags "audio" and "video".
// A value that ends right after the semantics, or whose semantics are unknown, adds no group.
void convertGroup(const Data& value, Sdp& sdp) {
  ParseBuffer pb(value);
  const Data semanticsText = token(pb);
  if (pb.eof()) {
    return;
  }
  const Sdp::GroupSemantics semantics = Sdp::getGroupSemanticsFromString(semanticsText.c_str());
  if (semantics == Sdp::GROUP_SEMANTICS_NONE) {
    return;
  }
  Sdp::Group group{semantics, {}};
  // An empty token can serve as the end mark, because nextToken skips blanks first and so returns
  // at least one character unless the buffer is exhausted.
  for (Data tag = nextToken(pb); !tag.empty(); tag = nextToken(pb)) {
    group.idTags.push_back(tag);
  }
  sdp.addGroup(group);
}

void convertSessionAttributes(const Session& session, Sdp& sdp) {
  // Checks for existence before calling front(), which is undefined on an empty list. The null
  // result lets the callers below leave a setting untouched when its attribute is absent.
  const auto first = [&session](const char* key) -> const Data* {
    return session.exists(key) ? &session.getValues(key).front() : nullptr;
  };
  // Pairs each attribute name with the Sdp setter that takes its text, so another plain text
  // attribute needs a new row and no new branch. Attributes whose value must be converted first
  // are handled separately below.
  const struct {
    const char* key;
    void (Sdp::*set)(const char*);
  } texts[] = {{"cat", &Sdp::setCategory},
               {"keywds", &Sdp::setKeywords},
               {"tool", &Sdp::setToolNameAndVersion},
               {"charset", &Sdp::setCharSet},
               {"lang", &Sdp::setSessionLanguage},
               {"sdplang", &Sdp::setDescriptionLanguage}};
  for (const auto& text : texts) {
    if (const Data* value = first(text.key)) {
      (sdp.*text.set)(value->c_str());
    }
  }
  if (const Data* value = first("type")) {
    sdp.setConferenceType(Sdp::getConferenceTypeFromString(value->c_str()));
  }
  // A flag attribute: its presence alone switches the mode on, and its value is not looked at.
  if (session.exists("ice-passive")) {
    sdp.setIcePassiveOnlyMode(true);
  }
  if (const Data* value = first("maxprate")) {
    sdp.setMaximumPacketRate(decimalNumber(*value));
  }
  for (const Data& value : session.getValues("group")) {
    convertGroup(value, sdp);
  }
}

// ------------------------------------------------------------ media level

void convertCodecs(const Medium& medium, uint32_t packetTime, SdpMediaLine& line) {
  // The packet time arrives in milliseconds and SdpCodec holds microseconds, so 20 becomes 20000.
  // An rtpmap without encoding parameters means one channel; with "2" the codec gets two.
  for (const Session::Codec& codec : medium.codecs()) {
    const Data& channels = codec.encodingParameters();
    line.addCodec(SdpCodec(codec.payloadType(), medium.name().c_str(), codec.getName().c_str(),
                           static_cast<uint32_t>(codec.getRate()), packetTime * 1000,
                           channels.empty() ? 1 : leadingUnsigned(channels),
                           codec.parameters().c_str()));
  }
}

// Starts from the session's verdict and lets the medium override it. A nonzero RS or RR turns RTCP
// back on, so a session with both at 0 and a medium with "RS:800" ends up enabled. Both at 0 in
// the medium turn it off whatever the session said.
bool convertMediaBandwidths(const Medium& medium, bool rtcpEnabled, SdpMediaLine& line) {
  bool rsZero = false;
  bool rrZero = false;
  for (const Session::Bandwidth& bandwidth : medium.bandwidths()) {
    const Sdp::BandwidthType type = Sdp::getBandwidthTypeFromString(bandwidth.modifier().c_str());
    if (type == Sdp::BANDWIDTH_TYPE_NONE) {
      continue;
    }
    line.addBandwidth(type, static_cast<uint32_t>(bandwidth.kbPerSecond()));
    if (isBandwidth(bandwidth, "RS", false) || isBandwidth(bandwidth, "RR", false)) {
      rtcpEnabled = true;
    }
    rsZero = rsZero || isBandwidth(bandwidth, "RS", true);
    rrZero = rrZero || isBandwidth(bandwidth, "RR", true);
  }
  return rtcpEnabled && !(rsZero && rrZero);
}

// Combines an address of the medium with a port chosen by the caller, because a single connection
// entry may be used for several ports.
SdpMediaLine::Connection mediaConnection(const Session::Connection& connection, uint32_t port) {
  return {Sdp::NET_TYPE_IN, SdpContentsConverter::convertAddressType(connection.getAddressType()),
          connection.getAddress(), port, static_cast<uint32_t>(connection.ttl())};
}

// RFC 4566 section 5.14: a port count spreads the media over every other port,
// one address per port or every address on each port.
void convertConnections(const Medium& medium, SdpMediaLine& line) {
  // A count of 0 is treated as a single port, so the loops and the size comparison below work
  // without a special case.
  const uint64_t portCount = medium.multicast() == 0 ? 1 : medium.multicast();
  if (portCount > SdpContentsConverter::MaxPortCount) {
    malformed("Too many ports");
  }
  const uint32_t port = static_cast<uint32_t>(medium.port());
  const std::list<Session::Connection> connections = medium.getMediumConnections();
  // Limits the number of entries before the first one is added. The port count was checked just
  // above, which keeps this product small, so the order of the two checks matters.
  if (connections.size() * portCount > SdpContentsConverter::MaxConnections) {
    malformed("Too many connection addresses");
  }
  // As many addresses as ports means they are paired in order: two addresses with port 5000 and a
  // count of 2 give 5000 for the first and 5002 for the second. The ordinary case of one address
  // and one port also ends here.
  if (connections.size() == portCount) {
    uint32_t index = 0;
    for (const Session::Connection& connection : connections) {
      line.addConnection(mediaConnection(connection, port + 2 * index++));
    }
    return;
  }
  // Otherwise the addresses are combined with all the ports: one address with port 5000 and a
  // count of 3 gives 5000, 5002 and 5004. The step of 2 leaves the odd ports free for RTCP.
  // Without addresses nothing is added.
  for (const Session::Connection& connection : connections) {
    for (uint32_t i = 0; i < portCount; ++i) {
      line.addConnection(mediaConnection(connection, port + 2 * i));
    }
  }
}

// RFC 3605 "port [IN type address[/ttl]]".
SdpMediaLine::Connection parseRtcpAttribute(const Data& value,
                                            const SdpMediaLine::Connection& media) {
  ParseBuffer pb(value);
  // Starts from a copy of the media connection, so a value holding just a port, such as "53020",
  // keeps the media address and replaces the port alone.
  SdpMediaLine::Connection rtcp = media;
  rtcp.port = pb.uInt32();
  pb.skipWhitespace();
  if (pb.eof()) {
    return rtcp;
  }
  // From here on the syntax is strict: a network type other than "IN", or a missing blank, makes
  // ParseBuffer throw rather than fall back to the media address.
  pb.skipChars("IN");
  pb.skipChar(' ');
  rtcp.netType = Sdp::NET_TYPE_IN;
  rtcp.addrType = Sdp::getAddressTypeFromString(token(pb).c_str());
  pb.skipChar(' ');
  rtcp.addr = tokenUpTo(pb, " /");
  // The copied time to live belongs to the media address and must not carry over to the new one. A
  // "/ttl" suffix is read for IPv4 alone, since IPv6 multicast addresses have none in SDP.
  rtcp.ttl = 0;
  if (rtcp.addrType == Sdp::ADDRESS_TYPE_IP4 && at(pb, '/')) {
    pb.skipChar();
    rtcp.ttl = static_cast<uint32_t>(pb.integer());
  }
  return rtcp;
}

// Must run after convertConnections, because the RTCP connections are derived from those already
// on the line. An rtcp attribute names one endpoint, so it is used when the line has exactly one
// connection; otherwise each RTCP port is the media port plus one, for example 5001 for 5000.
void convertRtcpConnections(const Medium& medium, SdpMediaLine& line) {
  const SdpMediaLine::ConnectionList connections = line.getConnections();
  const Data* rtcp = firstValue(medium, "rtcp");
  if (connections.size() == 1 && rtcp != nullptr) {
    line.addRtcpConnection(parseRtcpAttribute(*rtcp, connections.front()));
    return;
  }
  // Iterates by value on purpose: the port is raised in the copy, and the media connections stay
  // as they are.
  for (SdpMediaLine::Connection connection : connections) {
    ++connection.port;
    line.addRtcpConnection(connection);
  }
}

// A key on the medium takes precedence over one on the session. The pointer merely borrows from
// the medium or its session, and the session may be null, so that is tested before use. With no
// key at either level the line is left unchanged.
void convertEncryption(const Medium& medium, SdpMediaLine& line) {
  const Session::Encryption* key = nullptr;
  if (medium.encryption().getMethod() != Session::Encryption::NoEncryption) {
    key = &medium.encryption();
  } else if (medium.session() != nullptr &&
             medium.session()->encryption().getMethod() != Session::Encryption::NoEncryption) {
    key = &medium.session()->encryption();
  }
  if (key != nullptr) {
    line.setEncryptionKey(SdpContentsConverter::convertEncryptionMethod(key->getMethod()),
                          key->getKey().c_str());
  }
}

SdpMediaLine::DirectionType convertDirection(const Medium& medium) {
  const struct {
    const char* name;
    SdpMediaLine::DirectionType direction;
  } directions[] = {{"sendrecv", SdpMediaLine::DIRECTION_TYPE_SENDRECV},
                    {"sendonly", SdpMediaLine::DIRECTION_TYPE_SENDONLY},
                    {"recvonly", SdpMediaLine::DIRECTION_TYPE_RECVONLY},
                    {"inactive", SdpMediaLine::DIRECTION_TYPE_INACTIVE}};
  // The order of the table decides when several direction attributes are present: the first row
  // that exists wins. With none of them the result is sendrecv, the default of the SDP standard.
  for (const auto& entry : directions) {
    if (medium.exists(entry.name)) {
      return entry.direction;
    }
  }
  return SdpMediaLine::DIRECTION_TYPE_SENDRECV;
}

// Each absent attribute skips its setter, so the line keeps whatever value it was constructed with
// instead of being given a zero or an empty string.
void convertMediaProperties(const Medium& medium, SdpMediaLine& line) {
  if (const Data* value = firstValue(medium, "maxptime")) {
    line.setMaxPacketTime(leadingUnsigned(*value));
  }
  if (const Data* value = firstValue(medium, "orient")) {
    line.setOrientation(SdpMediaLine::getOrientationTypeFromString(value->c_str()));
  }
  if (const Data* value = firstValue(medium, "sdplang")) {
    line.setDescriptionLanguage(value->c_str());
  }
  if (const Data* value = firstValue(medium, "lang")) {
    line.setLanguage(value->c_str());
  }
  if (const Data* value = firstValue(medium, "framerate")) {
    line.setFrameRate(leadingUnsigned(*value));
  }
  if (const Data* value = firstValue(medium, "quality")) {
    line.setQuality(leadingUnsigned(*value));
  }
  if (const Data* value = firstValue(medium, "setup")) {
    line.setTcpSetupAttribute(SdpMediaLine::getTcpSetupAttributeFromString(value->c_str()));
  }
  if (const Data* value = firstValue(medium, "connection")) {
    line.setTcpConnectionAttribute(
        SdpMediaLine::getTcpConnectionAttributeFromString(value->c_str()));
  }
}

// Expects the protocol name followed by its data. When the name is not recognised the data is not
// read and the line gets no key management.
void convertKeyManagement(const Data& value, SdpMediaLine& line) {
  ParseBuffer pb(value);
  const SdpMediaLine::KeyManagementProtocolType protocol =
      SdpMediaLine::getKeyManagementProtocolTypeFromString(token(pb).c_str());
  if (protocol != SdpMediaLine::KEYMANAGEMENT_PROTOCOL_NONE) {
    line.setKeyManagementProtocol(protocol, nextToken(pb).c_str());
  }
}

void convertSecurity(const Medium& medium, SdpMediaLine& line) {
  for (const Data& value : medium.getValues("crypto")) {
    if (auto crypto = SdpContentsConverter::parseCryptoAttribute(value)) {
      line.addCrypto(*crypto);
    }
  }
  const Data* fingerPrint = firstValue(medium, "fingerprint");
  // Left uninitialised on purpose: parseFingerprintAttribute fills it when it returns true, and
  // the short-circuit condition below makes sure it is not read otherwise. Just the first
  // fingerprint attribute is considered, while the crypto attributes above are all tried.
  SdpMediaLine::FingerPrintHashFuncType hash;
  Data text;
  if (fingerPrint != nullptr && !fingerPrint->empty() &&
      SdpContentsConverter::parseFingerprintAttribute(*fingerPrint, hash, text)) {
    line.setFingerPrint(hash, text.c_str());
  }
  const Data* keyManagement = firstValue(medium, "key-mgmt");
  if (keyManagement != nullptr && !keyManagement->empty()) {
    convertKeyManagement(*keyManagement, line);
  }
}

// RFC 3312 "qos e2e send" (curr and conf); false for an unknown type or status.
bool parsePreCondition(const Data& value, SdpMediaLine::PreCondition& condition) {
  // Fills the condition field by field and may stop halfway, so after a false result its contents
  // are a mix of old and new and must not be used. An unknown direction does not reject the value.
  ParseBuffer pb(value);
  condition.type = SdpMediaLine::getPreConditionTypeFromString(token(pb).c_str());
  if (condition.type == SdpMediaLine::PRECONDITION_TYPE_NONE) {
    return false;
  }
  condition.status = SdpMediaLine::getPreConditionStatusTypeFromString(nextToken(pb).c_str());
  if (condition.status == SdpMediaLine::PRECONDITION_STATUS_NONE) {
    return false;
  }
  condition.direction = SdpMediaLine::getPreConditionDirectionTypeFromString(nextToken(pb).c_str());
  return true;
}

// RFC 3312 "qos mandatory e2e sendrecv" (des).
bool parsePreConditionDesired(const Data& value, SdpMediaLine::PreConditionDesired& condition) {
  ParseBuffer pb(value);
  condition.type = SdpMediaLine::getPreConditionTypeFromString(token(pb).c_str());
  if (condition.type == SdpMediaLine::PRECONDITION_TYPE_NONE) {
    return false;
  }
  // The strength stands between type and status in a des value, which is the reason for a separate
  // parser. An unknown strength is stored as looked up, and only the type and the status can
  // reject the line.
  condition.strength = SdpMediaLine::getPreConditionStrengthTypeFromString(nextToken(pb).c_str());
  condition.status = SdpMediaLine::getPreConditionStatusTypeFromString(nextToken(pb).c_str());
  if (condition.status == SdpMediaLine::PRECONDITION_STATUS_NONE) {
    return false;
  }
  condition.direction = SdpMediaLine::getPreConditionDirectionTypeFromString(nextToken(pb).c_str());
  return true;
}

void convertPreConditions(const Medium& medium, SdpMediaLine& line) {
  // One object is reused for all values. That works because parsePreCondition overwrites its three
  // fields before it returns true, so nothing of an earlier value remains in what is added.
  SdpMediaLine::PreCondition condition;
  for (const Data& value : medium.getValues("curr")) {
    if (parsePreCondition(value, condition)) {
      line.addPreConditionCurrentStatus(condition);
    }
  }
  for (const Data& value : medium.getValues("conf")) {
    if (parsePreCondition(value, condition)) {
      line.addPreConditionConfirmStatus(condition);
    }
  }
  SdpMediaLine::PreConditionDesired desired;
  for (const Data& value : medium.getValues("des")) {
    if (parsePreConditionDesired(value, desired)) {
      line.addPreConditionDesiredStatus(desired);
    }
  }
}

void convertIdentity(const Medium& medium, SdpMediaLine& line) {
  if (const Data* value = firstValue(medium, "maxprate")) {
    line.setMaximumPacketRate(decimalNumber(*value));
  }
  const struct {
    const char* key;
    void (SdpMediaLine::*set)(const char*);
  } texts[] = {{"label", &SdpMediaLine::setLabel},
               {"mid", &SdpMediaLine::setIdentificationTag},
               {"ice-ufrag", &SdpMediaLine::setIceUserFrag},
               {"ice-pwd", &SdpMediaLine::setIcePassword}};
  for (const auto& text : texts) {
    if (const Data* value = firstValue(medium, text.key)) {
      (line.*text.set)(value->c_str());
    }
  }
}

// RFC 5245 "a=remote-candidates": component, address and port triples.
void convertRemoteCandidates(const Medium& medium, SdpMediaLine& line) {
  for (const Data& value : medium.getValues("remote-candidates")) {
    ParseBuffer pb(value);
    while (!pb.eof()) {
      const uint32_t component = pb.uInt32();
      pb.skipToChar(' ');
      const Data addr = nextToken(pb);
      pb.skipWhitespace();
      const uint32_t port = pb.uInt32();
      // Moves past the blanks behind the port before the loop tests for the end. Without this a
      // trailing blank would start another round, and reading a component number there would fail.
      // "1 a 5000 2 b 5001" yields two candidates.
      pb.skipToChar(' ');
      pb.skipWhitespace();
      line.addRemoteCandidate(component, addr.c_str(), port);
    }
  }
}

// ------------------------------------------------------------ candidates

// RFC 5245 section 15.1, up to and including the port; then the token that
// follows it. False for an unknown transport or nothing after the port.
struct CandidateLine {
  Data foundation;
  uint32_t id = 0;
  SdpCandidate::CandidateTransportType transport = SdpCandidate::CANDIDATE_TRANSPORT_TYPE_NONE;
  uint64_t priority = 0;
  Data addr;
  uint32_t port = 0;
  SdpCandidate::CandidateType type = SdpCandidate::CANDIDATE_TYPE_NONE;
  Data relatedAddr;
  uint32_t relatedPort = 0;
  // The token read ahead but not yet interpreted, empty once the line is used up. The functions
  // below compare it with a keyword and replace it as soon as they have consumed that keyword.
  Data current;

  SdpCandidate candidate() const {
    return SdpCandidate(foundation.c_str(), id, transport, priority, addr.c_str(), port, type,
                        relatedAddr.c_str(), relatedPort, false);
  }
};

// Reads foundation, component, transport, priority, address and port in that fixed order. After "1
// 1 udp 2130706431 host 5000 typ host" the current token is "typ". On false the structure is
// partly filled and should be dropped.
bool readFixedPart(ParseBuffer& pb, CandidateLine& line) {
  line.foundation = token(pb);
  pb.skipWhitespace();
  line.id = pb.uInt32();
  pb.skipToChar(' ');
  // WebRTC's "tcp" is not an RFC 5245 transport; such lines are skipped.
  line.transport = SdpCandidate::getCandidateTransportTypeFromString(nextToken(pb).c_str());
  if (line.transport == SdpCandidate::CANDIDATE_TRANSPORT_TYPE_NONE) {
    return false;
  }
  pb.skipWhitespace();
  line.priority = pb.uInt64();
  pb.skipToChar(' ');
  line.addr = nextToken(pb);
  pb.skipWhitespace();
  line.port = pb.uInt32();
  pb.skipToChar(' ');
  pb.skipWhitespace();
  if (pb.eof()) {
    return false;
  }
  line.current = token(pb);
  return true;
}

// When the current token is keyword and (unless valueOptional) a value follows,
// reads the value and moves on to the token behind it.
bool takeKeyword(ParseBuffer& pb, CandidateLine& line, const char* keyword, Data& value,
                 bool valueOptional = false) {
  // Without a match nothing is consumed, so a caller can try optional keywords one after another
  // and a missing one costs nothing. If a required value is missing, the keyword stays the current
  // token.
  if (line.current != keyword) {
    return false;
  }
  pb.skipWhitespace();
  if (pb.eof() && !valueOptional) {
    return false;
  }
  value = token(pb);
  line.current = nextToken(pb);
  return true;
}

// Tries the keywords in the order typ, raddr, rport. A keyword that comes out of order is not
// matched here and stays in the current token for the caller. A "typ" at the very end is accepted
// with an empty value.
void readTypeAndRelated(ParseBuffer& pb, CandidateLine& line) {
  Data value;
  if (takeKeyword(pb, line, "typ", value, true)) {
    line.type = SdpCandidate::getCandidateTypeFromString(value.c_str());
  }
  if (takeKeyword(pb, line, "raddr", value)) {
    line.relatedAddr = value;
  }
  // Handled without takeKeyword because the port is parsed as a number straight from the buffer.
  // An "rport" without anything behind it leaves the related port at 0.
  if (line.current == "rport") {
    pb.skipWhitespace();
    if (!pb.eof()) {
      line.relatedPort = pb.uInt32();
      line.current = nextToken(pb);
    }
  }
}

void convertCandidate(const Data& value, SdpMediaLine& mediaLine) {
  ParseBuffer pb(value);
  CandidateLine line;
  if (!readFixedPart(pb, line)) {
    return;
  }
  readTypeAndRelated(pb, line);
  SdpCandidate candidate = line.candidate();
  // What remains is read as name and value pairs: "generation 0 network-id 1" gives two extension
  // attributes. A last name without a value is dropped, but the candidate itself is still added.
  while (!line.current.empty()) {
    const Data name = line.current;
    const Data extension = nextToken(pb);
    if (extension.empty()) {
      break;
    }
    candidate.addExtensionAttribute(name.c_str(), extension.c_str());
    line.current = nextToken(pb);
  }
  mediaLine.addCandidate(candidate);
}

// ------------------------------------------------------------ capability negotiation

const size_t MaxConfigurations = SdpContentsConverter::MaxPotentialConfigurations;

// One choice of attributes, in other words the part of an "a=" list between two "|" characters.
typedef std::vector<SdpContentsConverter::ConfigAttribute> Alternative;

// Reads "-m:", "-s:" or "-ms:"; any other marker leaves both flags false. The colon is required,
// so a marker without one makes skipChar throw.
void parseDeleteMarker(ParseBuffer& pb, bool& deleteMedia, bool& deleteSession) {
  pb.skipChar('-');
  const Data marker = tokenUpTo(pb, ":");
  pb.skipChar(':');
  deleteMedia = marker == "m" || marker == "ms";
  deleteSession = marker == "s" || marker == "ms";
}

// "1,2,[3,4]|5": alternatives separated by "|", optional runs in brackets.
std::vector<Alternative> parseAttributeList(ParseBuffer& pb) {
  // Starts with one empty alternative so that back() is valid from the first number on.
  // "1,2,[3,4]|5" gives 1, 2, 3 and 4 with the last two optional, and then a second alternative
  // holding 5.
  std::vector<Alternative> alternatives(1);
  bool optional = false;
  while (!pb.eof() && *pb.position() != ' ') {
    switch (*pb.position()) {
      case '[':
        optional = true;
        pb.skipChar();
        break;
      case ']':
        optional = false;
        pb.skipChar();
        break;
      case ',':
        pb.skipChar();
        break;
      case '|':
        alternatives.emplace_back();
        pb.skipChar();
        break;
      default:
        // The terminators have to cover the characters handled by the other cases and the blank
        // that ends the loop. This branch then starts on a different character, so tokenUpTo
        // consumes at least one and the loop cannot get stuck.
        alternatives.back().push_back({leadingUnsigned(tokenUpTo(pb, " ,|[]")), optional});
        break;
    }
  }
  return alternatives;
}

// Reads "1|2" as the ids 1 and 2 and stops at a blank or the end. Text without leading digits
// counts as 0.
std::vector<uint32_t> parseTransportList(ParseBuffer& pb) {
  std::vector<uint32_t> transports;
  while (!pb.eof() && *pb.position() != ' ') {
    transports.push_back(leadingUnsigned(tokenUpTo(pb, " |")));
    if (at(pb, '|')) {
      pb.skipChar();
    }
  }
  return transports;
}

// Maps the number of each acap value to an attribute name and value. "1 setup:active" is stored
// under 1 as "setup" and "active", and an attribute without a colon gets an empty value. When a
// number occurs twice the later one replaces the earlier, and a number with nothing behind it is
// ignored.
SdpContentsConverter::AttributeCapabilityMap parseAttributeCapabilities(const Medium& medium) {
  SdpContentsConverter::AttributeCapabilityMap capabilities;
  for (const Data& value : medium.getValues("acap")) {
    ParseBuffer pb(value);
    const uint32_t number = pb.uInt32();
    pb.skipToChar(' ');
    pb.skipWhitespace();
    if (pb.eof()) {
      continue;
    }
    const Data name = tokenUpTo(pb, ":");
    Data attributeValue;
    if (at(pb, ':')) {
      pb.skipChar();
      const char* anchor = pb.position();
      // Takes everything up to the end, because the value itself may contain blanks and further
      // colons.
      pb.skipToEnd();
      attributeValue = copyFrom(pb, anchor);
    }
    capabilities[number] = {name, attributeValue};
  }
  return capabilities;
}

// The position of medium among the session's media, so that the same medium
// is found in a copy of the session.
size_t indexOf(const Session& session, const Medium& medium) {
  // Compares addresses, not contents, since two media may look the same. The medium must therefore
  // be an element of this very session; for another object the result is the number of media,
  // which the caller has to treat as not found.
  size_t index = 0;
  for (const Medium& candidate : session.media()) {
    if (&candidate == &medium) {
      return index;
    }
    ++index;
  }
  return index;
}

// Adds the configuration's attributes that have a capability to the medium
// and returns the view text's attribute part.
std::string applyAttributes(const SdpContentsConverter::PotentialConfiguration& configuration,
                            const SdpContentsConverter::AttributeCapabilityMap& capabilities,
                            Medium& medium) {
  std::string text = " a=";
  if (configuration.deleteMediaAttr && configuration.deleteSessionAttr) {
    text += "-ms:";
  } else if (configuration.deleteSessionAttr) {
    text += "-s:";
  } else if (configuration.deleteMediaAttr) {
    text += "-m:";
  }
  bool first = true;
  bool bracket = false;
  for (const SdpContentsConverter::ConfigAttribute& attribute : configuration.attributes) {
    // An attribute without a matching acap entry is left out of both the medium and the text, so
    // the text lists just what was applied. With attributes 1, 2 and an optional 3, all of them
    // defined, the result is " a=1,2,[3]".
    auto capability = capabilities.find(attribute.attributeId);
    if (capability == capabilities.end()) {
      continue;
    }
    medium.addAttribute(capability->second.name, capability->second.value);
    text += first ? "" : ",";
    if (attribute.optional && !bracket) {
      text += "[";
      bracket = true;
    }
    text += std::to_string(attribute.attributeId);
    first = false;
  }
  return bracket ? text + "]" : text;
}

}  // namespace

// ------------------------------------------------------------ public operations

std::unique_ptr<Sdp> SdpContentsConverter::convert(const resip::SdpContents& body) {
  auto sdp = std::make_unique<Sdp>();
  const Session& session = body.session();
  sdp->setSdpVersion(static_cast<uint32_t>(session.version()));
  const Session::Origin& origin = session.origin();
  sdp->setOrigin(origin.user().c_str(), origin.getSessionId(), origin.getVersion(),
                 Sdp::NET_TYPE_IN, convertAddressType(origin.getAddressType()),
                 origin.getAddress().c_str());
  sdp->setSessionName(session.name().c_str());
  sdp->setSessionInformation(session.information().c_str());
  sdp->setSessionUri(session.uri().c_str());
  for (const Session::Email& email : session.getEmails()) {
    sdp->addEmailAddress(contactText(email).c_str());
  }
  for (const Session::Phone& phone : session.getPhones()) {
    sdp->addPhoneNumber(contactText(phone).c_str());
  }
  // Has to come before the loop over the media, because its result is the starting value for RTCP
  // on each of them.
  const bool rtcpEnabled = convertSessionBandwidths(session, *sdp);
  convertTimes(session, *sdp);
  convertSessionAttributes(session, *sdp);
  for (const Medium& medium : session.media()) {
    std::unique_ptr<SdpMediaLine> line = parseMediaLineAttributes(medium, rtcpEnabled);
    // The views are added before the line is handed over, while it is still owned here; an
    // exception up to that point frees both the line and the partly filled Sdp.
    if (medium.exists("pcfg")) {
      addPotentialMediaViews(medium, session, rtcpEnabled, *line);
    }
    // Gives up ownership of the line, which from here on is managed through the Sdp.
    sdp->addMediaLine(line.release());
  }
  return sdp;
}

// Serves both the media of the original body and the altered copies made for potential
// configurations. It does not look at pcfg itself, so converting a copy that still contains one
// cannot recurse.
std::unique_ptr<SdpMediaLine> SdpContentsConverter::parseMediaLineAttributes(const Medium& medium,
                                                                             bool rtcpEnabled) {
  auto line = std::make_unique<SdpMediaLine>();
  line->setMediaType(SdpMediaLine::getMediaTypeFromString(medium.name().c_str()),
                     medium.name().c_str());
  line->setTransportProtocolType(
      SdpMediaLine::getTransportProtocolTypeFromString(medium.protocol().c_str()),
      medium.protocol().c_str());
  // The codecs need a packet time even if the medium states none, so 20 ms is assumed for them.
  // The line's own packet time is set only when a ptime attribute exists.
  uint32_t packetTime = 20;
  if (const Data* ptime = firstValue(medium, "ptime")) {
    packetTime = static_cast<uint32_t>(leadingInteger(*ptime));
    line->setPacketTime(packetTime);
  }
  convertCodecs(medium, packetTime, *line);
  line->setTitle(medium.information().c_str());
  // Replaces the session's verdict with the one for this medium, so it must precede the RTCP test
  // below. The connections come in between because the RTCP ones are computed from them.
  rtcpEnabled = convertMediaBandwidths(medium, rtcpEnabled, *line);
  convertConnections(medium, *line);
  if (rtcpEnabled) {
    convertRtcpConnections(medium, *line);
  }
  convertEncryption(medium, *line);
  line->setDirection(convertDirection(medium));
  convertMediaProperties(medium, *line);
  convertSecurity(medium, *line);
  convertPreConditions(medium, *line);
  convertIdentity(medium, *line);
  convertRemoteCandidates(medium, *line);
  for (const Data& value : medium.getValues("candidate")) {
    convertCandidate(value, *line);
  }
  return line;
}

bool SdpContentsConverter::parseCandidateAttribute(const char* text, size_t length,
                                                   SdpCandidate& candidate) {
  ParseBuffer pb(text, length);
  // Expects text with a prefix, such as "candidate:1 1 udp ...", and starts behind the first
  // colon. Text without a colon makes skipChar throw instead of returning false.
  pb.skipToChar(':');
  pb.skipChar(':');
  CandidateLine line;
  if (!readFixedPart(pb, line)) {
    return false;
  }
  readTypeAndRelated(pb, line);
  Data generation;
  Data ufrag;
  Data networkId;
  // The three keywords are matched in this order, right after the type and related address. A
  // different token at one of these places stays current and blocks the matches behind it; what
  // follows is then ignored, and the values not reached stay empty.
  takeKeyword(pb, line, "generation", generation);
  takeKeyword(pb, line, "ufrag", ufrag);
  takeKeyword(pb, line, "network-id", networkId);
  // The generation is parsed before the output is assigned, so a value that is not a number throws
  // while the caller's candidate is still unchanged. A missing generation counts as 0.
  uint32_t generationNumber = 0;
  if (!generation.empty()) {
    ParseBuffer number(generation);
    generationNumber = number.uInt32();
  }
  candidate = line.candidate();
  candidate.setGeneration(generationNumber);
  candidate.setUfrag(ufrag.c_str());
  candidate.setNetworkId(networkId.c_str());
  return true;
}

// RFC 4568 section 9.1: tag, suite, key parameters, session parameters.
std::unique_ptr<SdpMediaLine::Crypto> SdpContentsConverter::parseCryptoAttribute(
    const Data& value) {
  ParseBuffer pb(value);
  const uint32_t tag = pb.uInt32();
  pb.skipToChar(' ');
  const SdpMediaLine::CryptoSuiteType suite =
      SdpMediaLine::getCryptoSuiteTypeFromString(nextToken(pb).c_str());
  // An unknown suite gives null and not an exception, so convertSecurity can skip this line and
  // still use the other crypto attributes.
  if (suite == SdpMediaLine::CRYPTO_SUITE_TYPE_NONE) {
    return nullptr;
  }
  auto crypto = std::make_unique<SdpMediaLine::Crypto>(tag, suite);
  pb.skipWhitespace();
  // Key parameters are separated by semicolons, and at least one is read. The end of the buffer
  // finishes the whole attribute; any other character ends the key list and leads on to the
  // session parameters.
  for (;;) {
    SdpMediaLine::KeyParam keyParam{};
    parseCryptoKeyParam(pb, keyParam.method, keyParam.key, keyParam.srtpLifetime,
                        keyParam.srtpMkiValue, keyParam.srtpMkiLength);
    crypto->keyParams.push_back(keyParam);
    if (pb.eof()) {
      return crypto;
    }
    if (!at(pb, ';')) {
      break;
    }
    pb.skipChar();
  }
  for (pb.skipWhitespace(); !pb.eof(); pb.skipWhitespace()) {
    // Remembers where the parameter starts so that an unknown one can be stored whole: "FOO=bar"
    // is kept with its name and value, and a bare "FOO" as it stands.
    const char* anchor = pb.position();
    const Data name = tokenUpTo(pb, " =");
    if (name == "KDR") {
      pb.skipChar();
      crypto->kdr = pb.uInt32();
    } else if (name == "UNENCRYPTED_SRTP") {
      crypto->encryptSrtp = false;
    } else if (name == "UNENCRYPTED_SRTCP") {
      crypto->encryptSrtcp = false;
    } else if (name == "UNAUTHENTICATED_SRTP") {
      crypto->authSrtp = false;
    } else if (name == "FEC_ORDER") {
      pb.skipChar();
      crypto->fecOrder = SdpMediaLine::getSrtpFecOrderFromString(token(pb).c_str());
    } else if (name == "FEC_KEY") {
      pb.skipChar();
      parseCryptoKeyParam(pb, crypto->fecKeyMethod, crypto->fecKey, crypto->fecLifetime,
                          crypto->fecMkiValue, crypto->fecMkiLength);
    } else if (name == "WSH") {
      pb.skipChar();
      crypto->wsh = pb.uInt32();
    } else {
      if (at(pb, '=')) {
        pb.skipToChar(' ');
      }
      crypto->sessParams.push_back(copyFrom(pb, anchor));
    }
  }
  return crypto;
}

// "inline:key[|lifetime][|mki:length]", the lifetime possibly as "2^20".
void SdpContentsConverter::parseCryptoKeyParam(ParseBuffer& pb,
                                               SdpMediaLine::CryptoKeyMethod& method, Data& key,
                                               uint32_t& lifetime, uint32_t& mkiValue,
                                               uint32_t& mkiLength) {
  method = SdpMediaLine::getCryptoKeyMethodFromString(tokenUpTo(pb, ":").c_str());
  pb.skipChar(':');
  // Lifetime and MKI are optional, so they are cleared first; the early returns below then leave 0
  // for the parts that were not given.
  lifetime = 0;
  mkiValue = 0;
  mkiLength = 0;
  if (method != SdpMediaLine::CRYPTO_KEY_METHOD_INLINE) {
    key = token(pb);
    return;
  }
  key = tokenUpTo(pb, "|; ");
  if (!at(pb, '|')) {
    return;
  }
  pb.skipChar();
  // The number behind the first bar is either a lifetime or an MKI, and only the character after
  // it tells which. "inline:K|1:4" gives MKI 1 with length 4 and no lifetime, while
  // "inline:K|2^20|1:4" gives lifetime 1048576 and the same MKI.
  const uint32_t number = pb.uInt32();
  if (at(pb, ':')) {
    pb.skipChar();
    mkiValue = number;
    mkiLength = pb.uInt32();
    return;
  }
  lifetime = number;
  if (at(pb, '^')) {
    pb.skipChar();
    lifetime = power(number, pb.uInt32());
  }
  if (at(pb, '|')) {
    pb.skipChar();
    mkiValue = pb.uInt32();
    pb.skipChar(':');
    mkiLength = pb.uInt32();
  }
}

bool SdpContentsConverter::parseFingerprintAttribute(const Data& value,
                                                     SdpMediaLine::FingerPrintHashFuncType& type,
                                                     Data& fingerPrint) {
  ParseBuffer pb(value);
  const SdpMediaLine::FingerPrintHashFuncType hash =
      SdpMediaLine::getFingerPrintHashFuncTypeFromString(token(pb).c_str());
  // Returns before either output is written, so with an unknown hash function the caller's
  // variables keep their old contents. The fingerprint itself is not checked and is empty if
  // nothing follows the hash name.
  if (hash == SdpMediaLine::FINGERPRINT_HASH_FUNC_NONE) {
    return false;
  }
  type = hash;
  fingerPrint = nextToken(pb);
  return true;
}

// Only IP4 is tested; whatever else the type holds is reported as IPv6.
Sdp::AddressType SdpContentsConverter::convertAddressType(resip::SdpContents::AddrType type) {
  return type == resip::SdpContents::IP4 ? Sdp::ADDRESS_TYPE_IP4 : Sdp::ADDRESS_TYPE_IP6;
}

SdpMediaLine::EncryptionMethod SdpContentsConverter::convertEncryptionMethod(
    Session::Encryption::KeyType method) {
  switch (method) {
    case Session::Encryption::Prompt:
      return SdpMediaLine::ENCRYPTION_METHOD_PROMPT;
    case Session::Encryption::Clear:
      return SdpMediaLine::ENCRYPTION_METHOD_CLEAR;
    case Session::Encryption::Base64:
      return SdpMediaLine::ENCRYPTION_METHOD_BASE64;
    case Session::Encryption::UriKey:
      return SdpMediaLine::ENCRYPTION_METHOD_URI;
    default:
      return SdpMediaLine::ENCRYPTION_METHOD_NONE;
  }
}

// The value gives one starting number, and the protocols behind it are numbered upwards from
// there. "1 UDP/TLS/RTP/AVP RTP/AVP" appends ids 1 and 2. An unknown protocol is appended as well
// and uses up its number, which keeps the ids behind it right. The result tells whether anything
// was appended.
bool SdpContentsConverter::parseTransportCapabilities(
    const Data& value, std::list<TransportCapability>& capabilities) {
  ParseBuffer pb(value);
  uint32_t id = pb.uInt32();
  pb.skipToChar(' ');
  bool appended = false;
  for (Data protocol = nextToken(pb); !protocol.empty(); protocol = nextToken(pb)) {
    capabilities.push_back(
        {id++, SdpMediaLine::getTransportProtocolTypeFromString(protocol.c_str())});
    appended = true;
  }
  return appended;
}

void SdpContentsConverter::parsePotentialConfiguration(
    const Data& value, std::list<PotentialConfiguration>& configurations) {
  ParseBuffer pb(value);
  // Holds what the resulting configurations share: the number and the delete flags. Transport 0
  // stands for no transport given, in which case the medium keeps its own protocol.
  PotentialConfiguration base{pb.uInt32(), false, false, 0, {}};
  pb.skipToChar(' ');
  bool attributesFirst = false;
  bool transportsRead = false;
  std::vector<Alternative> alternatives;
  std::vector<uint32_t> transports;
  for (pb.skipWhitespace(); !pb.eof(); pb.skipWhitespace()) {
    const Data letter = tokenUpTo(pb, "=");
    if (pb.eof()) {
      break;
    }
    pb.skipChar('=');
    if (letter == "a") {
      // Remembers whether an "a=" part came before the first "t=" part, because the part written
      // first becomes the outer loop below and so decides the order of the configurations.
      attributesFirst = attributesFirst || !transportsRead;
      if (at(pb, '-')) {
        parseDeleteMarker(pb, base.deleteMediaAttr, base.deleteSessionAttr);
      }
      for (Alternative& alternative : parseAttributeList(pb)) {
        alternatives.push_back(std::move(alternative));
      }
    } else if (letter == "t") {
      transportsRead = true;
      for (uint32_t transport : parseTransportList(pb)) {
        transports.push_back(transport);
      }
    } else {
      // Parts with another letter are skipped up to the next blank, so "x=blah" has no influence
      // on the result.
      pb.skipToChar(' ');
    }
  }
  // Alternatives times transports grow fast; a hostile line gets a bound.
  const auto full = [&configurations] { return configurations.size() >= MaxConfigurations; };
  const auto add = [&](const Alternative* alternative, uint32_t transport) {
    PotentialConfiguration configuration = base;
    configuration.transportId = transport;
    if (alternative != nullptr) {
      configuration.attributes.assign(alternative->begin(), alternative->end());
    }
    configurations.push_back(configuration);
  };
  // "a=1|2 t=1|2" yields attribute 1 with transports 1 and 2, then attribute 2 with both. Without
  // transports each alternative is added once with transport 0.
  if (attributesFirst) {
    for (size_t a = 0; a < alternatives.size() && !full(); ++a) {
      if (transports.empty()) {
        add(&alternatives[a], 0);
      }
      for (size_t t = 0; t < transports.size() && !full(); ++t) {
        add(&alternatives[a], transports[t]);
      }
    }
    return;
  }
  // Here the transport varies slowest: "t=1|2 a=1|2" yields transport 1 with attributes 1 and 2,
  // then transport 2 with both. A line with neither part adds nothing.
  for (size_t t = 0; t < transports.size() && !full(); ++t) {
    if (alternatives.empty()) {
      add(nullptr, transports[t]);
    }
    for (size_t a = 0; a < alternatives.size() && !full(); ++a) {
      add(&alternatives[a], transports[t]);
    }
  }
}

void SdpContentsConverter::addPotentialMediaViews(const Medium& medium, const Session& session,
                                                  bool rtcpEnabled, SdpMediaLine& mediaLine) {
  std::list<TransportCapability> transports;
  // The tcap values are gathered into one list first, since a configuration may refer to a
  // transport from any of them.
  for (const Data& value : medium.getValues("tcap")) {
    parseTransportCapabilities(value, transports);
  }
  const AttributeCapabilityMap attributes = parseAttributeCapabilities(medium);
  std::list<PotentialConfiguration> configurations;
  // Uses the first pcfg value alone. Calling front() requires that there is one, which convert
  // checks before it calls this method.
  parsePotentialConfiguration(medium.getValues("pcfg").front(), configurations);
  const size_t position = indexOf(session, medium);
  for (const PotentialConfiguration& configuration : configurations) {
    SdpMediaLine::TransportProtocolType protocol =
        SdpMediaLine::getTransportProtocolTypeFromString(medium.protocol().c_str());
    std::string text = std::to_string(configuration.configId);
    if (configuration.transportId != 0) {
      auto found = std::find_if(transports.begin(), transports.end(),
                                [&configuration](const TransportCapability& capability) {
                                  return capability.id == configuration.transportId;
                                });
      // A configuration that names an undeclared transport cannot be built, so it is left out
      // while the others are still tried.
      if (found == transports.end()) {
        continue;
      }
      protocol = found->protocolType;
      text += " t=" + std::to_string(configuration.transportId);
    }
    // Each configuration works on a fresh copy, because the protocol and attributes changed below
    // must not reach the original session or the next configuration.
    Session copy(session);
    // indexOf returns the number of media when it finds nothing, and std::next would then yield
    // the end iterator, which must not be dereferenced.
    if (position >= copy.media().size()) {
      return;
    }
    Medium& copied = *std::next(copy.media().begin(), static_cast<long>(position));
    copied.protocol() = SdpMediaLine::transportProtocolTypeName(protocol);
    if (!configuration.attributes.empty() || configuration.deleteMediaAttr ||
        configuration.deleteSessionAttr) {
      text += applyAttributes(configuration, attributes, copied);
    }
    std::unique_ptr<SdpMediaLine> view = parseMediaLineAttributes(copied, rtcpEnabled);
    // The text names the configuration behind the view. Number 1 with transport 2 and the
    // attributes 1 and an optional 2 reads "1 t=2 a=1,[2]", as long as both attributes are
    // defined.
    view->setPotentialMediaViewString(text.c_str());
    // Passes the object without giving up ownership, unlike addMediaLine in convert; the view is
    // destroyed at the end of this round.
    mediaLine.addPotentialMediaView(*view);
  }
}

// Prints the parsed results to standard output and compares nothing, so the output has to be
// judged by eye. The first sample should list transport ids 1 and 2.
void SdpContentsConverter::capabilityParserSelfTest() {
  const Data transportValue("1 UDP/TLS/RTP/AVP RTP/AVP");
  std::list<TransportCapability> transports;
  parseTransportCapabilities(transportValue, transports);
  std::cout << "Transport List: " << transportValue << std::endl;
  for (const TransportCapability& capability : transports) {
    std::cout << "  Tranpsort Id=" << capability.id
              << " protocolType=" << static_cast<int32_t>(capability.protocolType) << std::endl;
  }
  // Covers the delete marker, optional runs, alternatives and unknown parts in one line. The
  // attributes come first, so attributes 1 to 5 appear with transports 1 and 2, followed by 6 and
  // 7 with the same two: four configurations, if the bound permits, each with deleteMediaAttr set.
  const Data configurationValue("1 a=-m:1,2,3,[4,5]|[6,7] x=blah t=1|2 y=foo");
  std::list<PotentialConfiguration> configurations;
  parsePotentialConfiguration(configurationValue, configurations);
  std::cout << "Potential Configuration List: " << configurationValue << std::endl;
  for (const PotentialConfiguration& configuration : configurations) {
    std::cout << "  Config Id=" << configuration.configId
              << " deleteMediaAttr=" << configuration.deleteMediaAttr
              << " deleteSessionAttr=" << configuration.deleteSessionAttr
              << " transportId=" << configuration.transportId << std::endl;
    for (const ConfigAttribute& attribute : configuration.attributes) {
      std::cout << "   AttributeId=" << attribute.attributeId << " optional=" << attribute.optional
                << std::endl;
    }
  }
}

}  // namespace sdpcontainer
