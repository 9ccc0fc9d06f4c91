/*
 * Holds what one m= section says as typed values, so that code which builds, negotiates or prints
 * SDP shares one representation. A caller sets single fields through the setters and appends
 * repeated attributes through the add methods, while readers get const references into the object.
 * Connections and RTCP connections go in before candidates, because addCandidate compares a
 * candidate with the connections present at that moment. Potential media views are whole media
 * lines nested in this one by value, so copying a line copies its tree of views.
 */
#ifndef SDPCONTAINER_SDPMEDIALINE_HXX
#define SDPCONTAINER_SDPMEDIALINE_HXX

// One media description (m= section) of the SDP object model, with its
// codecs, addresses, security and ICE attributes and the potential media
// views of SDP capability negotiation (RFC 5939).
//
// Created, filled, read and deleted by one thread at a time (the SIP
// processing thread in this system); no locking.

#include <cstdint>
#include <list>
#include <ostream>
#include <set>
#include <vector>

#include "rutil/Data.hxx"
#include "sdpcontainer/Sdp.hxx"
#include "sdpcontainer/SdpCandidate.hxx"
#include "sdpcontainer/SdpCandidatePair.hxx"
#include "sdpcontainer/SdpCodec.hxx"

namespace sdpcontainer {

// References and iterators from the getters point into this object: an add call on the same vector
// may reallocate it and leave them dangling, while the two sets keep theirs valid across inserts.
// No method removes an entry, so a list shrinks only when another line is assigned over this one.
class SdpMediaLine {
 public:
  // The values count up from 0 without gaps. Where lookupText turns a keyword into one of them,
  // the table index becomes the value, so table and enumeration must keep the same order: audio
  // belongs at index 2 and video at 3.
  enum MediaType {
    MEDIA_TYPE_NONE,
    MEDIA_TYPE_UNKNOWN,
    MEDIA_TYPE_AUDIO,
    MEDIA_TYPE_VIDEO,
    MEDIA_TYPE_TEXT,
    MEDIA_TYPE_APPLICATION,
    MEDIA_TYPE_MESSAGE
  };

  // A value stands for the whole protocol token, so a test for one family has to list its members:
  // secure RTP is RTP_SAVP, RTP_SAVPF and the three values ending in TLS_RTP_SAVP.
  enum TransportProtocolType {
    PROTOCOL_TYPE_NONE,
    PROTOCOL_TYPE_UNKNOWN,
    PROTOCOL_TYPE_UDP,
    PROTOCOL_TYPE_RTP_AVP,
    PROTOCOL_TYPE_RTP_SAVP,
    PROTOCOL_TYPE_RTP_SAVPF,
    PROTOCOL_TYPE_TCP,
    PROTOCOL_TYPE_TCP_RTP_AVP,
    PROTOCOL_TYPE_TCP_TLS,
    PROTOCOL_TYPE_UDP_TLS,
    PROTOCOL_TYPE_DCCP_TLS,
    PROTOCOL_TYPE_DCCP_TLS_RTP_SAVP,
    PROTOCOL_TYPE_UDP_TLS_RTP_SAVP,
    PROTOCOL_TYPE_TCP_TLS_RTP_SAVP
  };

  // The method decides how the key text is read: CLEAR and BASE64 carry the key itself, URI tells
  // where to fetch it, and PROMPT comes without key text.
  enum EncryptionMethod {
    ENCRYPTION_METHOD_NONE,
    ENCRYPTION_METHOD_CLEAR,
    ENCRYPTION_METHOD_BASE64,
    ENCRYPTION_METHOD_URI,
    ENCRYPTION_METHOD_PROMPT
  };

  // NONE is distinct from SENDRECV, the direction SDP assumes when the attribute is absent, so
  // code that acts on the direction has to handle both.
  enum DirectionType {
    DIRECTION_TYPE_NONE,
    DIRECTION_TYPE_SENDRECV,
    DIRECTION_TYPE_SENDONLY,
    DIRECTION_TYPE_RECVONLY,
    DIRECTION_TYPE_INACTIVE
  };

  enum OrientationType {
    ORIENTATION_TYPE_NONE,
    ORIENTATION_TYPE_PORTRAIT,
    ORIENTATION_TYPE_LANDSCAPE,
    ORIENTATION_TYPE_SEASCAPE
  };

  // ACTIVE opens the TCP connection and PASSIVE waits for it. ACTPASS leaves the choice to the
  // answerer and HOLDCONN asks for no connection yet, so neither of these two tells who connects.
  enum TcpSetupAttribute {
    TCP_SETUP_ATTRIBUTE_NONE,
    TCP_SETUP_ATTRIBUTE_ACTIVE,
    TCP_SETUP_ATTRIBUTE_PASSIVE,
    TCP_SETUP_ATTRIBUTE_ACTPASS,
    TCP_SETUP_ATTRIBUTE_HOLDCONN
  };

  enum TcpConnectionAttribute {
    TCP_CONNECTION_ATTRIBUTE_NONE,
    TCP_CONNECTION_ATTRIBUTE_NEW,
    TCP_CONNECTION_ATTRIBUTE_EXISTING
  };

  // The last number is the length of the authentication tag in bits: 80 adds 10 bytes to a packet,
  // 32 adds 4.
  enum CryptoSuiteType {
    CRYPTO_SUITE_TYPE_NONE,
    CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80,
    CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_32,
    CRYPTO_SUITE_TYPE_F8_128_HMAC_SHA1_80
  };

  enum CryptoKeyMethod { CRYPTO_KEY_METHOD_NONE, CRYPTO_KEY_METHOD_INLINE };

  // The order is the sender's, and the receiver works backwards: with FEC_SRTP it removes SRTP
  // protection first and applies FEC to the result.
  enum SrtpFecOrder {
    CRYPTO_SRTP_FEC_ORDER_NONE,
    CRYPTO_SRTP_FEC_ORDER_FEC_SRTP,
    CRYPTO_SRTP_FEC_ORDER_SRTP_FEC
  };

  // A greater value does not mean a stronger hash, since MD5 and MD2 come after SHA_512; compare
  // for equality only.
  enum FingerPrintHashFuncType {
    FINGERPRINT_HASH_FUNC_NONE,
    FINGERPRINT_HASH_FUNC_SHA_1,
    FINGERPRINT_HASH_FUNC_SHA_224,
    FINGERPRINT_HASH_FUNC_SHA_256,
    FINGERPRINT_HASH_FUNC_SHA_384,
    FINGERPRINT_HASH_FUNC_SHA_512,
    FINGERPRINT_HASH_FUNC_MD5,
    FINGERPRINT_HASH_FUNC_MD2
  };

  enum KeyManagementProtocolType { KEYMANAGEMENT_PROTOCOL_NONE, KEYMANAGEMENT_PROTOCOL_MIKEY };

  enum PreConditionType { PRECONDITION_TYPE_NONE, PRECONDITION_TYPE_QOS };

  // LOCAL and REMOTE are seen from the side that wrote the SDP, so LOCAL in an offer is REMOTE for
  // the answerer.
  enum PreConditionStatusType {
    PRECONDITION_STATUS_NONE,
    PRECONDITION_STATUS_E2E,
    PRECONDITION_STATUS_LOCAL,
    PRECONDITION_STATUS_REMOTE
  };

  // Not interchangeable with DirectionType: SENDRECV is 3 here and 1 there, so convert case by
  // case and not with a cast.
  enum PreConditionDirectionType {
    PRECONDITION_DIRECTION_NONE,
    PRECONDITION_DIRECTION_SEND,
    PRECONDITION_DIRECTION_RECV,
    PRECONDITION_DIRECTION_SENDRECV
  };

  // The one enumeration that starts at a real value: 0 is MANDATORY.
  enum PreConditionStrengthType {
    PRECONDITION_STRENGTH_MANDATORY,
    PRECONDITION_STRENGTH_OPTIONAL,
    // NONE is 2 here, so a test for zero does not find an unset strength.
    PRECONDITION_STRENGTH_NONE,
    PRECONDITION_STRENGTH_FAILURE,
    PRECONDITION_STRENGTH_UNKNOWN
  };

  // The fields have no initializers: a local Connection declared without braces holds
  // indeterminate numbers and enumerators until they are set, while Connection{} starts them at
  // zero. The same goes for KeyParam, PreCondition, PreConditionDesired and RemoteCandidate.
  struct Connection {
    Sdp::NetType netType;
    Sdp::AddressType addrType;
    resip::Data addr;
    uint32_t port;
    uint32_t ttl;
  };

  struct KeyParam {
    CryptoKeyMethod method;
    resip::Data key;
    uint32_t srtpLifetime;
    // Value and length together form the identifier: value 1 is 00 00 00 01 on the wire with a
    // length of 4, but 01 with a length of 1.
    uint32_t srtpMkiValue;
    uint32_t srtpMkiLength;
  };

  // One a=crypto line (RFC 4568).
  struct Crypto {
    // Declaring this constructor leaves Crypto without a default one, so an entry cannot exist
    // without tag and suite, and growing mCryptos with resize(n) would not compile.
    Crypto(uint32_t tag, CryptoSuiteType suite);

    // An answer repeats the tag of the offered line it accepts, so the tag, and not the position
    // in mCryptos, ties the two together.
    uint32_t tag;
    CryptoSuiteType suite;
    std::vector<KeyParam> keyParams;
    uint32_t kdr;
    // These three flags say what is switched on, whereas the SDP parameters name what is switched
    // off (UNENCRYPTED_SRTP), so a parameter that is present corresponds to false.
    bool encryptSrtp;
    bool encryptSrtcp;
    bool authSrtp;
    SrtpFecOrder fecOrder;
    // From here to fecMkiLength the fields follow the layout of KeyParam, for one separate key
    // that belongs to the FEC stream.
    CryptoKeyMethod fecKeyMethod;
    resip::Data fecKey;
    uint32_t fecLifetime;
    uint32_t fecMkiValue;
    uint32_t fecMkiLength;
    uint32_t wsh;
    std::vector<resip::Data> sessParams;
  };

  struct PreCondition {
    PreConditionType type;
    PreConditionStatusType status;
    PreConditionDirectionType direction;
  };

  // PreConditionDesired{} is not neutral: type, status and direction become NONE, but strength
  // becomes MANDATORY. Set strength explicitly.
  struct PreConditionDesired {
    PreConditionType type;
    PreConditionStatusType status;
    PreConditionDirectionType direction;
    PreConditionStrengthType strength;
  };

  // In ICE for RTP media, component 1 is RTP and component 2 is RTCP.
  struct RemoteCandidate {
    uint32_t componentId;
    resip::Data addr;
    uint32_t port;
  };

  typedef std::vector<Connection> ConnectionList;
  // The set judges sameness by the ordering of SdpCandidate and not by ==: when neither of two
  // candidates sorts before the other, the second insert is dropped. Elements are const inside the
  // set, so changing one in a way that affects the ordering means erasing and inserting it again.
  typedef std::set<SdpCandidate> CandidateSet;
  typedef std::set<SdpCandidatePair> CandidatePairSet;

  SdpMediaLine();
  // Declaring the copy operations and the destructor suppresses the implicit moves, so std::move
  // on a line, or growth of a vector of lines, copies the codecs, candidates and nested views.
  SdpMediaLine(const SdpMediaLine& rhs) = default;
  SdpMediaLine& operator=(const SdpMediaLine& rhs) = default;
  virtual ~SdpMediaLine() = default;

  // The conversions are static, so a keyword can be turned into a value before a media line
  // exists. EncryptionMethod and DirectionType have a name function below but no counterpart in
  // this group.
  static MediaType getMediaTypeFromString(const char* type);
  static TransportProtocolType getTransportProtocolTypeFromString(const char* type);
  static OrientationType getOrientationTypeFromString(const char* type);
  static TcpSetupAttribute getTcpSetupAttributeFromString(const char* type);
  static TcpConnectionAttribute getTcpConnectionAttributeFromString(const char* type);
  static CryptoSuiteType getCryptoSuiteTypeFromString(const char* type);
  static CryptoKeyMethod getCryptoKeyMethodFromString(const char* type);
  static SrtpFecOrder getSrtpFecOrderFromString(const char* type);
  static FingerPrintHashFuncType getFingerPrintHashFuncTypeFromString(const char* type);
  static KeyManagementProtocolType getKeyManagementProtocolTypeFromString(const char* type);
  static PreConditionType getPreConditionTypeFromString(const char* type);
  static PreConditionStatusType getPreConditionStatusTypeFromString(const char* type);
  static PreConditionDirectionType getPreConditionDirectionTypeFromString(const char* type);
  static PreConditionStrengthType getPreConditionStrengthTypeFromString(const char* type);

  // Names as the dump prints them.
  static const char* mediaTypeName(MediaType type);
  static const char* transportProtocolTypeName(TransportProtocolType type);
  static const char* encryptionMethodName(EncryptionMethod method);
  static const char* directionTypeName(DirectionType direction);
  static const char* orientationTypeName(OrientationType type);
  static const char* tcpSetupAttributeName(TcpSetupAttribute attribute);
  static const char* tcpConnectionAttributeName(TcpConnectionAttribute attribute);
  static const char* cryptoSuiteTypeName(CryptoSuiteType suite);
  static const char* cryptoKeyMethodName(CryptoKeyMethod method);
  static const char* srtpFecOrderName(SrtpFecOrder order);
  static const char* fingerPrintHashFuncTypeName(FingerPrintHashFuncType type);
  static const char* keyManagementProtocolTypeName(KeyManagementProtocolType type);
  static const char* preConditionTypeName(PreConditionType type);
  static const char* preConditionStatusTypeName(PreConditionStatusType status);
  static const char* preConditionDirectionTypeName(PreConditionDirectionType direction);
  static const char* preConditionStrengthTypeName(PreConditionStrengthType strength);

  MediaType getMediaType() const { return mMediaType; }
  const resip::Data& getMediaTypeString() const { return mMediaTypeString; }
  // Value and text are passed together because they are stored in separate members; there is no
  // setter for one alone that could let them drift apart.
  void setMediaType(MediaType type, const char* text);
  TransportProtocolType getTransportProtocolType() const { return mTransportProtocolType; }
  const resip::Data& getTransportProtocolTypeString() const { return mTransportProtocolString; }
  void setTransportProtocolType(TransportProtocolType type, const char* text);

  const std::vector<SdpCodec>& getCodecs() const { return mCodecs; }
  void addCodec(const SdpCodec& codec) { mCodecs.push_back(codec); }
  const resip::Data& getTitle() const { return mTitle; }
  void setTitle(const char* title);
  const ConnectionList& getConnections() const { return mConnections; }
  // Insertion order is kept and an equal connection is stored a second time; codecs, cryptos and
  // RTCP connections behave the same way.
  void addConnection(const Connection& connection) { mConnections.push_back(connection); }
  const ConnectionList& getRtcpConnections() const { return mRtcpConnections; }
  void addRtcpConnection(const Connection& connection) { mRtcpConnections.push_back(connection); }
  const std::vector<Sdp::Bandwidth>& getBandwidths() const { return mBandwidths; }
  void addBandwidth(Sdp::BandwidthType type, uint32_t bandwidth);

  EncryptionMethod getEncryptionMethod() const { return mEncryptionMethod; }
  const resip::Data& getEncryptionKey() const { return mEncryptionKey; }
  void setEncryptionKey(EncryptionMethod method, const char* key);
  DirectionType getDirection() const { return mDirection; }
  void setDirection(DirectionType direction) { mDirection = direction; }
  uint32_t getPacketTime() const { return mPacketTime; }
  void setPacketTime(uint32_t packetTime) { mPacketTime = packetTime; }
  uint32_t getMaxPacketTime() const { return mMaxPacketTime; }
  void setMaxPacketTime(uint32_t maxPacketTime) { mMaxPacketTime = maxPacketTime; }
  OrientationType getOrientation() const { return mOrientation; }
  void setOrientation(OrientationType orientation) { mOrientation = orientation; }
  const resip::Data& getDescriptionLanguage() const { return mDescriptionLanguage; }
  void setDescriptionLanguage(const char* language);
  const resip::Data& getLanguage() const { return mLanguage; }
  void setLanguage(const char* language);
  uint32_t getFrameRate() const { return mFrameRate; }
  void setFrameRate(uint32_t frameRate) { mFrameRate = frameRate; }
  uint32_t getQuality() const { return mQuality; }
  void setQuality(uint32_t quality) { mQuality = quality; }
  TcpSetupAttribute getTcpSetupAttribute() const { return mTcpSetupAttrib; }
  void setTcpSetupAttribute(TcpSetupAttribute attribute) { mTcpSetupAttrib = attribute; }
  TcpConnectionAttribute getTcpConnectionAttribute() const { return mTcpConnectionAttrib; }
  void setTcpConnectionAttribute(TcpConnectionAttribute attribute) {
    mTcpConnectionAttrib = attribute;
  }

  const std::vector<Crypto>& getCryptos() const { return mCryptos; }
  void addCrypto(const Crypto& crypto) { mCryptos.push_back(crypto); }
  FingerPrintHashFuncType getFingerPrintHashFunction() const { return mFingerPrintType; }
  const resip::Data& getFingerPrint() const { return mFingerPrint; }
  void setFingerPrint(FingerPrintHashFuncType type, const char* fingerPrint);
  KeyManagementProtocolType getKeyManagementProtocol() const { return mKeyManagementType; }
  const resip::Data& getKeyManagementData() const { return mKeyManagementData; }
  void setKeyManagementProtocol(KeyManagementProtocolType type, const char* data);

  const std::vector<PreCondition>& getPreConditionCurrentStatus() const {
    return mPreConditionCurrentStatus;
  }
  void addPreConditionCurrentStatus(const PreCondition& status);
  const std::vector<PreCondition>& getPreConditionConfirmStatus() const {
    return mPreConditionConfirmStatus;
  }
  void addPreConditionConfirmStatus(const PreCondition& status);
  const std::vector<PreConditionDesired>& getPreConditionDesiredStatus() const {
    return mPreConditionDesiredStatus;
  }
  void addPreConditionDesiredStatus(const PreConditionDesired& status);

  double getMaximumPacketRate() const { return mMaximumPacketRate; }
  void setMaximumPacketRate(double rate) { mMaximumPacketRate = rate; }
  const resip::Data& getLabel() const { return mLabel; }
  void setLabel(const char* label);
  const resip::Data& getIdentificationTag() const { return mIdentificationTag; }
  void setIdentificationTag(const char* tag);
  const resip::Data& getIceUserFrag() const { return mIceUserFrag; }
  void setIceUserFrag(const char* userFrag);
  const resip::Data& getIcePassword() const { return mIcePassword; }
  void setIcePassword(const char* password);
  const std::vector<RemoteCandidate>& getRemoteCandidates() const { return mRemoteCandidates; }
  void addRemoteCandidate(uint32_t componentId, const char* addr, uint32_t port);

  // Marks the candidate in use when it has the address and port of a
  // connection or RTCP connection already present, then adds a copy unless
  // the set holds an equivalent one.
  void addCandidate(SdpCandidate& candidate);
  // The related address and port may be left out because a host candidate has none; the reflexive
  // and relayed types name the address they derive from.
  void addCandidate(const char* foundation, uint32_t id,
                    SdpCandidate::CandidateTransportType transport, uint64_t priority,
                    const char* addr, uint32_t port, SdpCandidate::CandidateType type,
                    const char* relatedAddr = nullptr, uint32_t relatedPort = 0);
  const CandidateSet& getCandidates() const { return mCandidates; }
  // Both flags are stored and not computed from mCandidates on request, so new code that inserts
  // into the set directly has to keep them in step.
  bool isRtpCandidatePresent() const { return mRtpCandidatePresent; }
  bool isRtcpCandidatePresent() const { return mRtcpCandidatePresent; }
  // Every connection that needs a candidate has one.
  bool isIceSupported() const;
  const CandidatePairSet& getCandidatePairs() const { return mCandidatePairs; }
  // If an equivalent pair is already present, the insert changes nothing and the first pair stays,
  // including fields that the ordering ignores.
  void addCandidatePair(const SdpCandidatePair& pair) { mCandidatePairs.insert(pair); }

  const std::vector<SdpMediaLine>& getPotentialMediaViews() const { return mPotentialMediaViews; }
  // Stores a copy, so the view has to be complete before the call; later changes to the argument
  // do not reach it. An object of a derived class is cut down to its SdpMediaLine part.
  void addPotentialMediaView(const SdpMediaLine& view) { mPotentialMediaViews.push_back(view); }
  const resip::Data& getPotentialMediaViewString() const { return mPotentialMediaViewString; }
  void setPotentialMediaViewString(const char* text);

 private:
  // The numbers, flags and enumerators below have no initializers here, so the default constructor
  // has to set each of them; a new member of that kind needs a line there too.
  MediaType mMediaType;
  resip::Data mMediaTypeString;
  TransportProtocolType mTransportProtocolType;
  resip::Data mTransportProtocolString;
  std::vector<SdpCodec> mCodecs;
  resip::Data mTitle;
  ConnectionList mConnections;
  ConnectionList mRtcpConnections;
  std::vector<Sdp::Bandwidth> mBandwidths;
  EncryptionMethod mEncryptionMethod;
  resip::Data mEncryptionKey;
  DirectionType mDirection;
  uint32_t mPacketTime;
  uint32_t mMaxPacketTime;
  OrientationType mOrientation;
  resip::Data mDescriptionLanguage;
  resip::Data mLanguage;
  uint32_t mFrameRate;
  uint32_t mQuality;
  TcpSetupAttribute mTcpSetupAttrib;
  TcpConnectionAttribute mTcpConnectionAttrib;
  std::vector<Crypto> mCryptos;
  FingerPrintHashFuncType mFingerPrintType;
  resip::Data mFingerPrint;
  KeyManagementProtocolType mKeyManagementType;
  resip::Data mKeyManagementData;
  std::vector<PreCondition> mPreConditionCurrentStatus;
  std::vector<PreCondition> mPreConditionConfirmStatus;
  std::vector<PreConditionDesired> mPreConditionDesiredStatus;
  double mMaximumPacketRate;
  resip::Data mLabel;
  resip::Data mIdentificationTag;
  resip::Data mIceUserFrag;
  resip::Data mIcePassword;
  std::vector<RemoteCandidate> mRemoteCandidates;
  CandidateSet mCandidates;
  bool mRtpCandidatePresent;
  bool mRtcpCandidatePresent;
  CandidatePairSet mCandidatePairs;
  // SdpMediaLine is still incomplete at this point. std::vector accepts that as a member, whereas
  // a direct SdpMediaLine member could not compile.
  std::vector<SdpMediaLine> mPotentialMediaViews;
  resip::Data mPotentialMediaViewString;
};

// Not a friend, so it can print only what the public getters expose; a new field needs a getter
// before it can appear in the dump.
std::ostream& operator<<(std::ostream& strm, const SdpMediaLine& mediaLine);

}  // namespace sdpcontainer

#endif
