/*
 * Holds the session part of an SDP message as typed fields, which callers fill through setters and
 * add methods and read back through const getters. The inline accessors store and return values
 * unchecked, so they need no order of calls among themselves. Media lines are held differently
 * from the other fields: they are raw pointers that the session owns, so copying, assignment and
 * destruction are declared by hand. The foundation table is separate state that lets equal
 * candidate triples share one key.
 */
#ifndef SDPCONTAINER_SDP_HXX
#define SDPCONTAINER_SDP_HXX

// Session level of the SDP object model: a typed record of a session
// description and the media lines it owns.
//
// Created, filled, read and deleted by one thread at a time (the SIP
// processing thread in this system); no locking.

#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "rutil/Data.hxx"

namespace sdpcontainer {

// A forward declaration is enough because this header handles media lines only through pointers.
// Code that looks inside one or deletes one needs the full type.
class SdpMediaLine;

class Sdp {
 public:
  enum NetType { NET_TYPE_NONE, NET_TYPE_IN };

  enum AddressType { ADDRESS_TYPE_NONE, ADDRESS_TYPE_IP4, ADDRESS_TYPE_IP6 };

  // Tells which kind of b= line a value came from. NONE is 0, as in the other enums of this class,
  // so a value-initialised field reads as "not given".
  enum BandwidthType {
    BANDWIDTH_TYPE_NONE,
    BANDWIDTH_TYPE_CT,
    BANDWIDTH_TYPE_AS,
    BANDWIDTH_TYPE_TIAS,
    BANDWIDTH_TYPE_RS,
    BANDWIDTH_TYPE_RR
  };

  enum ConferenceType {
    CONFERENCE_TYPE_NONE,
    CONFERENCE_TYPE_BROADCAST,
    CONFERENCE_TYPE_MODERATED,
    CONFERENCE_TYPE_TEST,
    CONFERENCE_TYPE_H332
  };

  // Says what a group's tags have in common, as an a=group line states it.
  enum GroupSemantics {
    GROUP_SEMANTICS_NONE,
    GROUP_SEMANTICS_LS,
    GROUP_SEMANTICS_FID,
    GROUP_SEMANTICS_SRF,
    GROUP_SEMANTICS_ANAT
  };

  // The unit depends on the type: in SDP, CT and AS count kilobits per second, while TIAS, RS and
  // RR count bits per second. Compare or add two values only when their types agree.
  struct Bandwidth {
    BandwidthType type;
    uint32_t bandwidth;
  };

  // One r= line, in seconds. Offsets are 64-bit so that any value a typed
  // time can spell keeps its value.
  struct TimeRepeat {
    uint32_t interval;
    uint32_t duration;
    std::vector<int64_t> offsets;
  };

  // One t= line with its r= lines, times as the line gives them.
  struct Time {
    uint64_t start;
    uint64_t stop;
    // Empty when the t= line has no r= lines, which means the session does not repeat.
    std::vector<TimeRepeat> repeats;
  };

  // One adjustment of a z= line. NTP times pass 2^31, hence 64 bits.
  struct TimeZone {
    int64_t adjustmentTime;
    // Signed, because a zone adjustment can move the clock back as well as forward.
    int32_t offset;
  };

  // Ties media lines together by their identification tags. The tags are texts and not pointers,
  // so nothing in this type keeps them in step with the session's media line list.
  struct Group {
    GroupSemantics semantics;
    std::vector<resip::Data> idTags;
  };

  // Owns its media lines.
  typedef std::list<SdpMediaLine*> MediaLineList;

  Sdp();
  // Deep copies: media lines are copied into new objects.
  Sdp(const Sdp& rhs);
  // A memberwise assignment would leave two sessions owning the same media line pointers, and both
  // would delete them. When a field is added to the class, check that this operator and the copy
  // constructor both carry it.
  Sdp& operator=(const Sdp& rhs);
  virtual ~Sdp();

  static AddressType getAddressTypeFromString(const char* type);
  static BandwidthType getBandwidthTypeFromString(const char* type);
  static ConferenceType getConferenceTypeFromString(const char* type);
  static GroupSemantics getGroupSemanticsFromString(const char* semantics);
  static const char* netTypeName(NetType type);
  static const char* addressTypeName(AddressType type);
  static const char* bandwidthTypeName(BandwidthType type);
  static const char* conferenceTypeName(ConferenceType type);
  static const char* groupSemanticsName(GroupSemantics semantics);

  uint32_t getSdpVersion() const { return mSdpVersion; }
  void setSdpVersion(uint32_t version) { mSdpVersion = version; }

  // The arguments stand in the order in which an o= line spells them. Session id and version are
  // neighbours of the same type, so swapping them compiles without a warning.
  void setOrigin(const char* userName, uint64_t sessionId, uint64_t sessionVersion, NetType netType,
                 AddressType addressType, const char* unicastAddr);
  const resip::Data& getOriginatorUserName() const { return mOrigUserName; }
  void setOriginatorUserName(const char* userName);
  uint64_t getOriginatorSessionId() const { return mOrigSessionId; }
  void setOriginatorSessionId(uint64_t sessionId) { mOrigSessionId = sessionId; }
  uint64_t getOriginatorSessionVersion() const { return mOrigSessionVersion; }
  void setOriginatorSessionVersion(uint64_t version) { mOrigSessionVersion = version; }
  NetType getOriginatorNetType() const { return mOrigNetType; }
  void setOriginatorNetType(NetType netType) { mOrigNetType = netType; }
  AddressType getOriginatorAddressType() const { return mOrigAddressType; }
  void setOriginatorAddressType(AddressType addressType) { mOrigAddressType = addressType; }
  const resip::Data& getOriginatorUnicastAddress() const { return mOrigUnicastAddr; }
  void setOriginatorUnicastAddress(const char* addr);

  const resip::Data& getSessionName() const { return mSessionName; }
  void setSessionName(const char* name);
  const resip::Data& getSessionInformation() const { return mSessionInformation; }
  void setSessionInformation(const char* information);
  const resip::Data& getSessionUri() const { return mSessionUri; }
  void setSessionUri(const char* uri);

  // The reference points into the session itself. It ends with the session, and adding another
  // address can invalidate iterators and element references taken from it; the other vector
  // getters behave the same way.
  const std::vector<resip::Data>& getEmailAddresses() const { return mEmailAddresses; }
  void addEmailAddress(const char* address);
  const std::vector<resip::Data>& getPhoneNumbers() const { return mPhoneNumbers; }
  void addPhoneNumber(const char* number);
  const std::vector<Bandwidth>& getBandwidths() const { return mBandwidths; }
  void addBandwidth(BandwidthType type, uint32_t bandwidth);
  const std::vector<Time>& getTimes() const { return mTimes; }
  // Stores a copy, repeats included, at the end of the list. Equal entries are kept, and later
  // changes to the caller's object do not reach the session.
  void addTime(const Time& time) { mTimes.push_back(time); }
  const std::vector<TimeZone>& getTimeZones() const { return mTimeZones; }
  void addTimeZone(int64_t adjustmentTime, int32_t offset);

  const resip::Data& getCategory() const { return mCategory; }
  void setCategory(const char* category);
  const resip::Data& getKeywords() const { return mKeywords; }
  void setKeywords(const char* keywords);
  const resip::Data& getToolNameAndVersion() const { return mToolNameAndVersion; }
  void setToolNameAndVersion(const char* tool);
  ConferenceType getConferenceType() const { return mConferenceType; }
  void setConferenceType(ConferenceType type) { mConferenceType = type; }
  const resip::Data& getCharSet() const { return mCharSet; }
  void setCharSet(const char* charSet);
  bool isIcePassiveOnlyMode() const { return mIcePassiveOnlyMode; }
  void setIcePassiveOnlyMode(bool passiveOnly) { mIcePassiveOnlyMode = passiveOnly; }
  const std::vector<Group>& getGroups() const { return mGroups; }
  void addGroup(const Group& group) { mGroups.push_back(group); }
  const resip::Data& getSessionLanguage() const { return mSessionLanguage; }
  void setSessionLanguage(const char* language);
  const resip::Data& getDescriptionLanguage() const { return mDescriptionLanguage; }
  void setDescriptionLanguage(const char* language);
  double getMaximumPacketRate() const { return mMaximumPacketRate; }
  void setMaximumPacketRate(double rate) { mMaximumPacketRate = rate; }

  // Takes ownership of a heap media line.
  void addMediaLine(SdpMediaLine* mediaLine);
  // Pointers obtained earlier through getMediaLines() must not be used after this call, because
  // the session owns the objects behind them.
  void clearMediaLines();
  // In m= order; the session keeps ownership.
  const MediaLineList& getMediaLines() const { return mMediaLines; }

  // The key under which (type, base address, server address) was first
  // handed out; a new key "1", "2", ... for a triple not seen before.
  resip::Data findOrAddFoundation(int32_t candidateType, const char* baseAddress,
                                  const char* serverAddress);

 private:
  // The triple that a foundation key stands for. The type is a plain int32_t, so this header does
  // not depend on the candidate class and its enum.
  struct FoundationId {
    int32_t candidateType;
    resip::Data baseAddress;
    resip::Data serverAddress;
  };

  uint32_t mSdpVersion;
  resip::Data mOrigUserName;
  uint64_t mOrigSessionId;
  uint64_t mOrigSessionVersion;
  NetType mOrigNetType;
  AddressType mOrigAddressType;
  resip::Data mOrigUnicastAddr;
  resip::Data mSessionName;
  resip::Data mSessionInformation;
  resip::Data mSessionUri;
  std::vector<resip::Data> mEmailAddresses;
  std::vector<resip::Data> mPhoneNumbers;
  std::vector<Bandwidth> mBandwidths;
  std::vector<Time> mTimes;
  std::vector<TimeZone> mTimeZones;
  resip::Data mCategory;
  resip::Data mKeywords;
  resip::Data mToolNameAndVersion;
  ConferenceType mConferenceType;
  resip::Data mCharSet;
  bool mIcePassiveOnlyMode;
  std::vector<Group> mGroups;
  resip::Data mSessionLanguage;
  resip::Data mDescriptionLanguage;
  double mMaximumPacketRate;
  MediaLineList mMediaLines;
  // Maps each key that was handed out to its triple, so finding the key for a given triple means
  // looking through the values. Keys are strings and sort as text: "10" comes before "2", so map
  // order is not the order of creation.
  std::map<std::string, FoundationId> mFoundations;
};

std::ostream& operator<<(std::ostream& strm, const Sdp& sdp);

}  // namespace sdpcontainer

#endif
