/*
 * Holds what one m= section, or one alternative view of it, says, and turns attribute keywords
 * into enum values and back into display names. Text passes through a string lookup to a typed
 * value, a setter stores it, and the stream operator prints it again. The keyword and name tables
 * are indexed by enum value, so tables and enums must change together. Connections have to be in
 * place before candidates are added: addCandidate compares a candidate with the connections known
 * at that moment, and isIceSupported reads only the flags left by those comparisons.
 */
#include "sdpcontainer/SdpMediaLine.hxx"

#include "sdpcontainer/TextTable.hxx"

namespace sdpcontainer {

namespace {
// The position in the table is the enum value, since the lookup result is cast straight to
// MediaType. The two null slots keep places 0 and 1 for NONE and UNKNOWN, which have no SDP word,
// so "audio" is 2 both here and in kMediaTypeNames.
const char* const kMediaTypeKeywords[] = {nullptr, nullptr,       "audio",  "video",
                                          "text",  "application", "message"};
const char* const kMediaTypeNames[] = {"NONE", "UNKNOWN",     "AUDIO",  "VIDEO",
                                       "TEXT", "APPLICATION", "MESSAGE"};
// "RTP/SAVP" is entry 4 here and entry 4 of kProtocolNames. An entry inserted in the middle of one
// table alone would shift every later protocol against its name and its enum value.
const char* const kProtocolKeywords[] = {nullptr,
                                         nullptr,
                                         "udp",
                                         "RTP/AVP",
                                         "RTP/SAVP",
                                         "RTP/SAVPF",
                                         "TCP",
                                         "TCP/RTP/AVP",
                                         "TCP/TLS",
                                         "UDP/TLS",
                                         "DCCP/TLS",
                                         "DCCP/TLS/RTP/SAVP",
                                         "UDP/TLS/RTP/SAVP",
                                         "TCP/TLS/RTP/SAVP"};
// Used for display only, so the spelling may differ from the keyword, as "UDP" does from "udp";
// the order may not.
const char* const kProtocolNames[] = {"NONE",
                                      "UNKNOWN",
                                      "UDP",
                                      "RTP/AVP",
                                      "RTP/SAVP",
                                      "RTP/SAVPF",
                                      "TCP",
                                      "TCP/RTP/AVP",
                                      "TCP/TLS",
                                      "UDP/TLS",
                                      "DCCP/TLS",
                                      "DCCP/TLS/RTP/SAVP",
                                      "UDP/TLS/RTP/SAVP",
                                      "TCP/TLS/RTP/SAVP"};
// This table and kDirectionNames have no keyword partner because neither value is looked up from
// text here. The encryption method, for one, is mapped from the stack's own key type by
// SdpContentsConverter::convertEncryptionMethod.
const char* const kEncryptionMethodNames[] = {"NONE", "CLEAR", "BASE64", "URI", "PROMPT"};
const char* const kDirectionNames[] = {"NONE", "SENDRECV", "SENDONLY", "RECVONLY", "INACTIVE"};
// From here on the keyword tables have one null slot, for NONE, because their lookups fall back to
// NONE and need no separate UNKNOWN. The strength table further down is the exception.
const char* const kOrientationKeywords[] = {nullptr, "portrait", "landscape", "seascape"};
const char* const kOrientationNames[] = {"NONE", "PORTRAIT", "LANDSCAPE", "SEASCAPE"};
const char* const kTcpSetupKeywords[] = {nullptr, "active", "passive", "actpass", "holdconn"};
const char* const kTcpSetupNames[] = {"NONE", "ACTIVE", "PASSIVE", "ACTPASS", "HOLDCONN"};
const char* const kTcpConnectionKeywords[] = {nullptr, "new", "existing"};
const char* const kTcpConnectionNames[] = {"NONE", "NEW", "EXISTING"};
const char* const kCryptoSuiteKeywords[] = {nullptr, "AES_CM_128_HMAC_SHA1_80",
                                            "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"};
const char* const kCryptoSuiteNames[] = {"NONE", "AES_CM_128_HMAC_SHA1_80",
                                         "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"};
const char* const kCryptoKeyMethodKeywords[] = {nullptr, "inline"};
const char* const kCryptoKeyMethodNames[] = {"NONE", "INLINE"};
const char* const kFecOrderKeywords[] = {nullptr, "FEC_SRTP", "SRTP_FEC"};
const char* const kFecOrderNames[] = {"NONE", "FEC_SRTP", "SRTP_FEC"};
const char* const kHashKeywords[] = {nullptr,   "sha-1",   "sha-224", "sha-256",
                                     "sha-384", "sha-512", "md5",     "md2"};
const char* const kHashNames[] = {"NONE",    "SHA-1",   "SHA-224", "SHA-256",
                                  "SHA-384", "SHA-512", "MD5",     "MD2"};
const char* const kKeyManagementKeywords[] = {nullptr, "mikey"};
const char* const kKeyManagementNames[] = {"NONE", "MIKEY"};
const char* const kPreConditionTypeKeywords[] = {nullptr, "qos"};
const char* const kPreConditionTypeNames[] = {"NONE", "QOS"};
const char* const kPreConditionStatusKeywords[] = {nullptr, "e2e", "local", "remote"};
const char* const kPreConditionStatusNames[] = {"NONE", "E2E", "LOCAL", "REMOTE"};
// The word "none" has no entry, so it ends at PRECONDITION_DIRECTION_NONE through the fallback,
// just as an unrecognised word does. The two cannot be told apart afterwards.
const char* const kPreConditionDirectionKeywords[] = {nullptr, "send", "recv", "sendrecv"};
const char* const kPreConditionDirectionNames[] = {"NONE", "SEND", "RECV", "SENDRECV"};
// There is no null slot here: "none" is a real keyword at place 2, and place 0 is "mandatory". A
// zero-filled strength therefore means MANDATORY, not NONE, so a desired status needs its strength
// set explicitly.
const char* const kStrengthKeywords[] = {"mandatory", "optional", "none", "failure", "unknown"};
const char* const kStrengthNames[] = {"MANDATORY", "OPTIONAL", "NONE", "FAILURE", "UNKNOWN"};

// Tells whether a candidate is one of the default destinations in the list. Both port and address
// must agree, and an empty list gives false. Addresses are compared as stored, with no name
// resolution, and the candidate's component id and transport play no part.
bool hasAddressAndPort(const SdpMediaLine::ConnectionList& connections,
                       const SdpCandidate& candidate) {
  for (const SdpMediaLine::Connection& connection : connections) {
    if (connection.port == candidate.getPort() &&
        connection.addr == candidate.getConnectionAddress()) {
      return true;
    }
  }
  return false;
}

// RTP and RTCP connections share this layout, so the label passed in is all that tells their lines
// apart.
void dumpConnection(std::ostream& strm, const char* label,
                    const SdpMediaLine::Connection& connection) {
  strm << label << "netType=" << Sdp::netTypeName(connection.netType)
       << ", addrType=" << Sdp::addressTypeName(connection.addrType) << ", addr=" << connection.addr
       << ", port=" << connection.port << ", ttl=" << connection.ttl << std::endl;
}

// Writes one block per crypto line. A line may carry several key parameters, and each gets its own
// row with method, lifetime and MKI fields; the key text is left out of the row.
void dumpCrypto(std::ostream& strm, const SdpMediaLine::Crypto& crypto) {
  strm << "Crypto: tag=" << crypto.tag
       << ", suite=" << SdpMediaLine::cryptoSuiteTypeName(crypto.suite) << std::endl;
  for (const SdpMediaLine::KeyParam& keyParam : crypto.keyParams) {
    strm << "        Key Param: method=" << SdpMediaLine::cryptoKeyMethodName(keyParam.method)
         << ", srtpLifetime=" << keyParam.srtpLifetime << ", srtpMkiValue=" << keyParam.srtpMkiValue
         << ", srtpMkiLength=" << keyParam.srtpMkiLength << std::endl;
  }
  // These values are printed whether or not the crypto line carried them. An output of kdr=0 and
  // fecOrder=FEC_SRTP may be just the constructor's defaults, not something that was received.
  strm << "        kdr=" << crypto.kdr << ", encryptSrtp=" << crypto.encryptSrtp
       << ", encryptSrtcp=" << crypto.encryptSrtcp << ", authSrtp=" << crypto.authSrtp
       << ", fecOrder=" << SdpMediaLine::srtpFecOrderName(crypto.fecOrder) << ", wsh=" << crypto.wsh
       << std::endl;
  // The constructor leaves the method at NONE, so without a separate FEC key this row is skipped
  // and its zero lifetime and MKI values do not look like received ones.
  if (crypto.fecKeyMethod != SdpMediaLine::CRYPTO_KEY_METHOD_NONE) {
    strm << "        fecKeyMethod=" << SdpMediaLine::cryptoKeyMethodName(crypto.fecKeyMethod)
         << ", fecLifetime=" << crypto.fecLifetime << ", fecMkiValue=" << crypto.fecMkiValue
         << ", fecMkiLength=" << crypto.fecMkiLength << std::endl;
  }
  for (const resip::Data& param : crypto.sessParams) {
    strm << "        sessParam=" << param << std::endl;
  }
}

// Goes through the current, confirm and desired lists in turn. They are independent lists, so a
// desired entry is not paired with its current counterpart; only desired entries have a strength.
void dumpPreConditions(std::ostream& strm, const SdpMediaLine& line) {
  for (const SdpMediaLine::PreCondition& status : line.getPreConditionCurrentStatus()) {
    strm << "PreConditionCurrentStatus: type=" << SdpMediaLine::preConditionTypeName(status.type)
         << ", status=" << SdpMediaLine::preConditionStatusTypeName(status.status)
         << ", direction=" << SdpMediaLine::preConditionDirectionTypeName(status.direction)
         << std::endl;
  }
  for (const SdpMediaLine::PreCondition& status : line.getPreConditionConfirmStatus()) {
    strm << "PreConditionConfirmStatus: type=" << SdpMediaLine::preConditionTypeName(status.type)
         << ", status=" << SdpMediaLine::preConditionStatusTypeName(status.status)
         << ", direction=" << SdpMediaLine::preConditionDirectionTypeName(status.direction)
         << std::endl;
  }
  for (const SdpMediaLine::PreConditionDesired& status : line.getPreConditionDesiredStatus()) {
    strm << "PreConditionDesiredStatus: type=" << SdpMediaLine::preConditionTypeName(status.type)
         << ", strength=" << SdpMediaLine::preConditionStrengthTypeName(status.strength)
         << ", status=" << SdpMediaLine::preConditionStatusTypeName(status.status)
         << ", direction=" << SdpMediaLine::preConditionDirectionTypeName(status.direction)
         << std::endl;
  }
}

// Items up to the TCP attributes.
void dumpMediaAndTransport(std::ostream& strm, const SdpMediaLine& line) {
  // Type and protocol are printed from the line's strings, not through mediaTypeName() or
  // transportProtocolTypeName(), so the output can show a word that the enum only knows as
  // UNKNOWN.
  strm << "MediaLine:" << std::endl
       << "Type: " << line.getMediaTypeString() << std::endl
       << "TransportProtocol: " << line.getTransportProtocolTypeString() << std::endl;
  for (const SdpCodec& codec : line.getCodecs()) {
    strm << codec;
  }
  strm << "Title: '" << line.getTitle() << "'" << std::endl;
  for (const SdpMediaLine::Connection& connection : line.getConnections()) {
    dumpConnection(strm, "Connection: ", connection);
  }
  for (const SdpMediaLine::Connection& connection : line.getRtcpConnections()) {
    dumpConnection(strm, "RTCP Connection: ", connection);
  }
  for (const Sdp::Bandwidth& bandwidth : line.getBandwidths()) {
    strm << "Bandwidth: type=" << Sdp::bandwidthTypeName(bandwidth.type)
         << ", bandwidth=" << bandwidth.bandwidth << std::endl;
  }
  // Scalar attributes are printed even when they were never set. They then show the constructor's
  // values, such as Direction: NONE or PacketTime: 0. For the encryption key only the method is
  // written, not the key.
  strm << "Encryption Key: method="
       << SdpMediaLine::encryptionMethodName(line.getEncryptionMethod()) << std::endl
       << "Direction: " << SdpMediaLine::directionTypeName(line.getDirection()) << std::endl
       << "PacketTime: " << line.getPacketTime() << std::endl
       << "MaxPacketTime: " << line.getMaxPacketTime() << std::endl
       << "Orientation: " << SdpMediaLine::orientationTypeName(line.getOrientation()) << std::endl
       << "DescriptionLanguage: '" << line.getDescriptionLanguage() << "'" << std::endl
       << "Language: '" << line.getLanguage() << "'" << std::endl
       << "FrameRate: " << line.getFrameRate() << std::endl
       << "Quality: " << line.getQuality() << std::endl
       << "TcpSetupAttrib: " << SdpMediaLine::tcpSetupAttributeName(line.getTcpSetupAttribute())
       << std::endl
       << "TcpConnectionAttrib: "
       << SdpMediaLine::tcpConnectionAttributeName(line.getTcpConnectionAttribute()) << std::endl;
}

// Items from the crypto lines to the ICE support test.
void dumpSecurityAndIce(std::ostream& strm, const SdpMediaLine& line) {
  // A line without cryptos prints nothing here, while the fingerprint and key management rows
  // below appear in any case, with type NONE when unset.
  for (const SdpMediaLine::Crypto& crypto : line.getCryptos()) {
    dumpCrypto(strm, crypto);
  }
  strm << "FingerPrint: type="
       << SdpMediaLine::fingerPrintHashFuncTypeName(line.getFingerPrintHashFunction()) << ", '"
       << line.getFingerPrint() << "'" << std::endl
       << "KeyManagement: type="
       << SdpMediaLine::keyManagementProtocolTypeName(line.getKeyManagementProtocol()) << ", '"
       << line.getKeyManagementData() << "'" << std::endl;
  dumpPreConditions(strm, line);
  // The ICE user fragment is printed but the ICE password is not; keep it so when adding fields,
  // because dumps tend to end up in logs.
  strm << "MaximumPacketRate: " << line.getMaximumPacketRate() << std::endl
       << "Label: '" << line.getLabel() << "'" << std::endl
       << "IdentificationTag: '" << line.getIdentificationTag() << "'" << std::endl
       << "IceUserFrag: '" << line.getIceUserFrag() << "'" << std::endl;
  for (const SdpMediaLine::RemoteCandidate& candidate : line.getRemoteCandidates()) {
    strm << "Remote Candidate: componentId=" << candidate.componentId << ", addr=" << candidate.addr
         << ", port=" << candidate.port << std::endl;
  }
  // This is the computed answer, not a stored attribute, so it reflects the candidates added up to
  // the moment of printing.
  strm << "IceSupported: " << line.isIceSupported() << std::endl;
}
}  // namespace

// Starts from the state of a crypto line without session parameters: encryption and authentication
// are on, and no FEC key is present. A parser then needs to change only what the line states, for
// instance switching encryptSrtp off.
SdpMediaLine::Crypto::Crypto(uint32_t tagValue, CryptoSuiteType suiteValue)
    : tag(tagValue),
      suite(suiteValue),
      kdr(0),
      encryptSrtp(true),
      encryptSrtcp(true),
      authSrtp(true),
      fecOrder(CRYPTO_SRTP_FEC_ORDER_FEC_SRTP),
      fecKeyMethod(CRYPTO_KEY_METHOD_NONE),
      fecLifetime(0),
      fecMkiValue(0),
      fecMkiLength(0),
      wsh(0) {}

// Enums start at NONE, which means not set yet; UNKNOWN is kept for a media type or protocol whose
// text was not recognised. Both candidate flags start false, so a line without candidates reports
// no ICE support. Members not listed here begin empty.
SdpMediaLine::SdpMediaLine()
    : mMediaType(MEDIA_TYPE_NONE),
      mTransportProtocolType(PROTOCOL_TYPE_NONE),
      mEncryptionMethod(ENCRYPTION_METHOD_NONE),
      mDirection(DIRECTION_TYPE_NONE),
      mPacketTime(0),
      mMaxPacketTime(0),
      mOrientation(ORIENTATION_TYPE_NONE),
      mFrameRate(0),
      mQuality(0),
      mTcpSetupAttrib(TCP_SETUP_ATTRIBUTE_NONE),
      mTcpConnectionAttrib(TCP_CONNECTION_ATTRIBUTE_NONE),
      mFingerPrintType(FINGERPRINT_HASH_FUNC_NONE),
      mKeyManagementType(KEYMANAGEMENT_PROTOCOL_NONE),
      mMaximumPacketRate(0),
      mRtpCandidatePresent(false),
      mRtcpCandidatePresent(false) {}

// The table position becomes the enum value: "video" is entry 3, and mediaTypeName() turns 3 back
// into "VIDEO". An unlisted word gives UNKNOWN, so the caller should keep the original text and
// pass it to setMediaType().
SdpMediaLine::MediaType SdpMediaLine::getMediaTypeFromString(const char* type) {
  return static_cast<MediaType>(lookupText(type, kMediaTypeKeywords, MEDIA_TYPE_UNKNOWN));
}

// Falls back to UNKNOWN like the media type, which keeps an unsupported protocol distinct from a
// line whose protocol was never set.
SdpMediaLine::TransportProtocolType SdpMediaLine::getTransportProtocolTypeFromString(
    const char* type) {
  return static_cast<TransportProtocolType>(
      lookupText(type, kProtocolKeywords, PROTOCOL_TYPE_UNKNOWN));
}

SdpMediaLine::OrientationType SdpMediaLine::getOrientationTypeFromString(const char* type) {
  return static_cast<OrientationType>(
      lookupText(type, kOrientationKeywords, ORIENTATION_TYPE_NONE));
}

SdpMediaLine::TcpSetupAttribute SdpMediaLine::getTcpSetupAttributeFromString(const char* type) {
  return static_cast<TcpSetupAttribute>(
      lookupText(type, kTcpSetupKeywords, TCP_SETUP_ATTRIBUTE_NONE));
}

SdpMediaLine::TcpConnectionAttribute SdpMediaLine::getTcpConnectionAttributeFromString(
    const char* type) {
  return static_cast<TcpConnectionAttribute>(
      lookupText(type, kTcpConnectionKeywords, TCP_CONNECTION_ATTRIBUTE_NONE));
}

// NONE is the sign that the suite is not in the table, so test for it before building a Crypto
// from the result.
SdpMediaLine::CryptoSuiteType SdpMediaLine::getCryptoSuiteTypeFromString(const char* type) {
  return static_cast<CryptoSuiteType>(
      lookupText(type, kCryptoSuiteKeywords, CRYPTO_SUITE_TYPE_NONE));
}

SdpMediaLine::CryptoKeyMethod SdpMediaLine::getCryptoKeyMethodFromString(const char* type) {
  return static_cast<CryptoKeyMethod>(
      lookupText(type, kCryptoKeyMethodKeywords, CRYPTO_KEY_METHOD_NONE));
}

SdpMediaLine::SrtpFecOrder SdpMediaLine::getSrtpFecOrderFromString(const char* type) {
  return static_cast<SrtpFecOrder>(lookupText(type, kFecOrderKeywords, CRYPTO_SRTP_FEC_ORDER_NONE));
}

// "sha-256" is entry 3 and gives the value that prints as "SHA-256". An unlisted hash gives NONE,
// the same value a line without a fingerprint has, so the caller must check before storing.
SdpMediaLine::FingerPrintHashFuncType SdpMediaLine::getFingerPrintHashFuncTypeFromString(
    const char* type) {
  return static_cast<FingerPrintHashFuncType>(
      lookupText(type, kHashKeywords, FINGERPRINT_HASH_FUNC_NONE));
}

SdpMediaLine::KeyManagementProtocolType SdpMediaLine::getKeyManagementProtocolTypeFromString(
    const char* type) {
  return static_cast<KeyManagementProtocolType>(
      lookupText(type, kKeyManagementKeywords, KEYMANAGEMENT_PROTOCOL_NONE));
}

SdpMediaLine::PreConditionType SdpMediaLine::getPreConditionTypeFromString(const char* type) {
  return static_cast<PreConditionType>(
      lookupText(type, kPreConditionTypeKeywords, PRECONDITION_TYPE_NONE));
}

SdpMediaLine::PreConditionStatusType SdpMediaLine::getPreConditionStatusTypeFromString(
    const char* type) {
  return static_cast<PreConditionStatusType>(
      lookupText(type, kPreConditionStatusKeywords, PRECONDITION_STATUS_NONE));
}

SdpMediaLine::PreConditionDirectionType SdpMediaLine::getPreConditionDirectionTypeFromString(
    const char* type) {
  return static_cast<PreConditionDirectionType>(
      lookupText(type, kPreConditionDirectionKeywords, PRECONDITION_DIRECTION_NONE));
}

// An unlisted word gives NONE, not UNKNOWN; UNKNOWN results only from the literal keyword
// "unknown".
SdpMediaLine::PreConditionStrengthType SdpMediaLine::getPreConditionStrengthTypeFromString(
    const char* type) {
  return static_cast<PreConditionStrengthType>(
      lookupText(type, kStrengthKeywords, PRECONDITION_STRENGTH_NONE));
}

// This and the functions after it are the reverse of the lookups above and read the name tables,
// not the keyword tables. Their results are for display and should not be written back into SDP:
// entry 2 of the protocols, for example, is "UDP" here but "udp" as a keyword.
const char* SdpMediaLine::mediaTypeName(MediaType type) {
  return textOf(kMediaTypeNames, type);
}

const char* SdpMediaLine::transportProtocolTypeName(TransportProtocolType type) {
  return textOf(kProtocolNames, type);
}

const char* SdpMediaLine::encryptionMethodName(EncryptionMethod method) {
  return textOf(kEncryptionMethodNames, method);
}

const char* SdpMediaLine::directionTypeName(DirectionType direction) {
  return textOf(kDirectionNames, direction);
}

const char* SdpMediaLine::orientationTypeName(OrientationType type) {
  return textOf(kOrientationNames, type);
}

const char* SdpMediaLine::tcpSetupAttributeName(TcpSetupAttribute attribute) {
  return textOf(kTcpSetupNames, attribute);
}

const char* SdpMediaLine::tcpConnectionAttributeName(TcpConnectionAttribute attribute) {
  return textOf(kTcpConnectionNames, attribute);
}

const char* SdpMediaLine::cryptoSuiteTypeName(CryptoSuiteType suite) {
  return textOf(kCryptoSuiteNames, suite);
}

const char* SdpMediaLine::cryptoKeyMethodName(CryptoKeyMethod method) {
  return textOf(kCryptoKeyMethodNames, method);
}

const char* SdpMediaLine::srtpFecOrderName(SrtpFecOrder order) {
  return textOf(kFecOrderNames, order);
}

const char* SdpMediaLine::fingerPrintHashFuncTypeName(FingerPrintHashFuncType type) {
  return textOf(kHashNames, type);
}

const char* SdpMediaLine::keyManagementProtocolTypeName(KeyManagementProtocolType type) {
  return textOf(kKeyManagementNames, type);
}

const char* SdpMediaLine::preConditionTypeName(PreConditionType type) {
  return textOf(kPreConditionTypeNames, type);
}

const char* SdpMediaLine::preConditionStatusTypeName(PreConditionStatusType status) {
  return textOf(kPreConditionStatusNames, status);
}

const char* SdpMediaLine::preConditionDirectionTypeName(PreConditionDirectionType direction) {
  return textOf(kPreConditionDirectionNames, direction);
}

const char* SdpMediaLine::preConditionStrengthTypeName(PreConditionStrengthType strength) {
  return textOf(kStrengthNames, strength);
}

// Type and text are stored side by side without checking that they agree. The caller passes both
// from the same m= line, so that the text still tells what was received when the type is UNKNOWN.
void SdpMediaLine::setMediaType(MediaType type, const char* text) {
  mMediaType = type;
  mMediaTypeString = textOrEmpty(text);
}

void SdpMediaLine::setTransportProtocolType(TransportProtocolType type, const char* text) {
  mTransportProtocolType = type;
  mTransportProtocolString = textOrEmpty(text);
}

void SdpMediaLine::setTitle(const char* title) {
  mTitle = textOrEmpty(title);
}

// Appends without looking for the same type, so repeated bandwidth lines are all kept in the order
// of the calls.
void SdpMediaLine::addBandwidth(Sdp::BandwidthType type, uint32_t bandwidth) {
  mBandwidths.push_back({type, bandwidth});
}

// Method and key are replaced together, so a key from an earlier call cannot remain under a new
// method.
void SdpMediaLine::setEncryptionKey(EncryptionMethod method, const char* key) {
  mEncryptionMethod = method;
  mEncryptionKey = textOrEmpty(key);
}

void SdpMediaLine::setDescriptionLanguage(const char* language) {
  mDescriptionLanguage = textOrEmpty(language);
}

void SdpMediaLine::setLanguage(const char* language) {
  mLanguage = textOrEmpty(language);
}

// Holds a single fingerprint: a second call replaces both hash type and value.
void SdpMediaLine::setFingerPrint(FingerPrintHashFuncType type, const char* fingerPrint) {
  mFingerPrintType = type;
  mFingerPrint = textOrEmpty(fingerPrint);
}

void SdpMediaLine::setKeyManagementProtocol(KeyManagementProtocolType type, const char* data) {
  mKeyManagementType = type;
  mKeyManagementData = textOrEmpty(data);
}

// The three precondition adders append in call order and do not merge. A later status for the same
// type and direction stands beside the earlier one, and readers must expect both.
void SdpMediaLine::addPreConditionCurrentStatus(const PreCondition& status) {
  mPreConditionCurrentStatus.push_back(status);
}

void SdpMediaLine::addPreConditionConfirmStatus(const PreCondition& status) {
  mPreConditionConfirmStatus.push_back(status);
}

void SdpMediaLine::addPreConditionDesiredStatus(const PreConditionDesired& status) {
  mPreConditionDesiredStatus.push_back(status);
}

void SdpMediaLine::setLabel(const char* label) {
  mLabel = textOrEmpty(label);
}

void SdpMediaLine::setIdentificationTag(const char* tag) {
  mIdentificationTag = textOrEmpty(tag);
}

void SdpMediaLine::setIceUserFrag(const char* userFrag) {
  mIceUserFrag = textOrEmpty(userFrag);
}

void SdpMediaLine::setIcePassword(const char* password) {
  mIcePassword = textOrEmpty(password);
}

// Remote candidates only go into their own list. They are not compared with the connections and
// have no effect on isIceSupported().
void SdpMediaLine::addRemoteCandidate(uint32_t componentId, const char* addr, uint32_t port) {
  mRemoteCandidates.push_back({componentId, textOrEmpty(addr), port});
}

// Marks the candidate as in use if it equals a default destination. The caller's object is changed
// too, since it comes in by reference. Connections added after this call are not compared with it,
// so add them first.
void SdpMediaLine::addCandidate(SdpCandidate& candidate) {
  if (hasAddressAndPort(mConnections, candidate)) {
    mRtpCandidatePresent = true;
    candidate.setInUse(true);
  }
  // Not an else branch: when RTP and RTCP share one address and port, a single candidate matches
  // both lists and must set both flags, or isIceSupported() would stay false.
  if (hasAddressAndPort(mRtcpConnections, candidate)) {
    mRtcpCandidatePresent = true;
    candidate.setInUse(true);
  }
  // Insertion comes last so that the stored candidate carries the in-use mark set above.
  mCandidates.insert(candidate);
}

// Builds a local candidate because the other overload needs a modifiable object to mark; the
// in-use state is decided there.
void SdpMediaLine::addCandidate(const char* foundation, uint32_t id,
                                SdpCandidate::CandidateTransportType transport, uint64_t priority,
                                const char* addr, uint32_t port, SdpCandidate::CandidateType type,
                                const char* relatedAddr, uint32_t relatedPort) {
  SdpCandidate candidate(foundation, id, transport, priority, addr, port, type, relatedAddr,
                         relatedPort, false);
  addCandidate(candidate);
}

// ICE counts as supported only if the default destinations appear among the candidates. With RTP
// on port 5000 and RTCP on 5001, a candidate for 5000 alone gives false, and adding one for 5001
// at the same address as the RTCP connection gives true. Without RTCP connections the first is
// enough. One match per list suffices, even if the list has several connections.
bool SdpMediaLine::isIceSupported() const {
  return mRtpCandidatePresent && (mRtcpConnections.empty() || mRtcpCandidatePresent);
}

// Stores the text only; the list of potential views is neither built from it nor checked against
// it here.
void SdpMediaLine::setPotentialMediaViewString(const char* text) {
  mPotentialMediaViewString = textOrEmpty(text);
}

// Prints in a fixed order: media and transport, security and ICE, candidates, candidate pairs,
// then potential views. The helpers use public getters, so a new field shows up only once it is
// added to one of them.
std::ostream& operator<<(std::ostream& strm, const SdpMediaLine& mediaLine) {
  dumpMediaAndTransport(strm, mediaLine);
  dumpSecurityAndIce(strm, mediaLine);
  for (const SdpCandidate& candidate : mediaLine.getCandidates()) {
    strm << candidate;
  }
  for (const SdpCandidatePair& pair : mediaLine.getCandidatePairs()) {
    strm << pair;
  }
  // Views are media lines themselves, so this calls the same operator again and prints a full
  // block for each, including any views of its own.
  for (const SdpMediaLine& view : mediaLine.getPotentialMediaViews()) {
    strm << "PotentialMediaView:" << std::endl << view;
  }
  // Comes after the nested blocks, each of which ends with its own such line. With one view the
  // output has two of them, and the last belongs to the outer media line.
  strm << "PotentialMediaViewString: '" << mediaLine.getPotentialMediaViewString() << "'"
       << std::endl;
  return strm;
}

}  // namespace sdpcontainer
