/*
 * Holds a session description: the session-level values and the media lines, which it owns through
 * raw pointers. Setters store single values, add methods append to lists, and copying duplicates
 * the media lines so that each object deletes its own. Text tables translate between SDP keywords
 * and enum values. It also hands out ICE foundations, and a stream operator writes the whole
 * content as readable text for logs.
 */
#include "sdpcontainer/Sdp.hxx"

#include <string>

#include "sdpcontainer/SdpMediaLine.hxx"
#include "sdpcontainer/TextTable.hxx"

namespace sdpcontainer {

namespace {
// The lookup results are cast straight to the enums, so the order of each table must follow its
// enum; a new enum value needs an entry at the same position in both its tables. The Keywords
// tables are for reading and have null at the place of the "none" value, which has no SDP keyword.
// The Names tables are for output and print it as NONE.
const char* const kNetTypeNames[] = {"NONE", "IN"};
const char* const kAddressTypeKeywords[] = {nullptr, "IP4", "IP6"};
const char* const kAddressTypeNames[] = {"NONE", "IP4", "IP6"};
const char* const kBandwidthTypeKeywords[] = {nullptr, "CT", "AS", "TIAS", "RS", "RR"};
const char* const kBandwidthTypeNames[] = {"NONE", "CT", "AS", "TIAS", "RS", "RR"};
// The keywords are spelled as in SDP text, while the names below are upper case for the log, so
// the two tables cannot be merged.
const char* const kConferenceTypeKeywords[] = {nullptr, "broadcast", "moderated", "test", "H332"};
const char* const kConferenceTypeNames[] = {"NONE", "BROADCAST", "MODERATED", "TEST", "H332"};
const char* const kGroupSemanticsKeywords[] = {nullptr, "LS", "FID", "SRF", "ANAT"};
const char* const kGroupSemanticsNames[] = {"NONE", "LS", "FID", "SRF", "ANAT"};

// One line for the start and stop times, then one for each repeat with its offsets appended. Times
// are printed as the raw stored numbers.
void dumpTime(std::ostream& strm, const Sdp::Time& time) {
  strm << "Time: start=" << time.start << ", stop=" << time.stop << std::endl;
  for (const Sdp::TimeRepeat& repeat : time.repeats) {
    strm << "TimeRepeat: interval=" << repeat.interval << ", duration=" << repeat.duration;
    for (int64_t offset : repeat.offsets) {
      strm << ", offset=" << offset;
    }
    strm << std::endl;
  }
}

// Prints the tags in stored order, all on the line of their group.
void dumpGroup(std::ostream& strm, const Sdp::Group& group) {
  strm << "Group: semantics=" << Sdp::groupSemanticsName(group.semantics);
  for (const resip::Data& tag : group.idTags) {
    strm << ", idTag=" << tag;
  }
  strm << std::endl;
}
}  // namespace

// Sets the members that have no useful default of their own; texts and lists start out empty. The
// "none" values mark what has not been set yet.
Sdp::Sdp()
    : mSdpVersion(1),
      mOrigSessionId(0),
      mOrigSessionVersion(0),
      mOrigNetType(NET_TYPE_NONE),
      mOrigAddressType(ADDRESS_TYPE_NONE),
      mConferenceType(CONFERENCE_TYPE_NONE),
      mIcePassiveOnlyMode(false),
      mMaximumPacketRate(0) {}

// Runs the default constructor first, so that the assignment works on a complete object: it clears
// the old media lines, and that list must already exist and be empty.
Sdp::Sdp(const Sdp& rhs) : Sdp() {
  *this = rhs;
}

// Copies member by member because the media lines need a deep copy. A member added to the class
// must be added here as well, or copies will silently lack it; the copy constructor relies on this
// too.
Sdp& Sdp::operator=(const Sdp& rhs) {
  // Without this test, self-assignment would delete the media lines and then find none left to
  // copy.
  if (this == &rhs) {
    return *this;
  }
  mSdpVersion = rhs.mSdpVersion;
  mOrigUserName = rhs.mOrigUserName;
  mOrigSessionId = rhs.mOrigSessionId;
  mOrigSessionVersion = rhs.mOrigSessionVersion;
  mOrigNetType = rhs.mOrigNetType;
  mOrigAddressType = rhs.mOrigAddressType;
  mOrigUnicastAddr = rhs.mOrigUnicastAddr;
  mSessionName = rhs.mSessionName;
  mSessionInformation = rhs.mSessionInformation;
  mSessionUri = rhs.mSessionUri;
  mEmailAddresses = rhs.mEmailAddresses;
  mPhoneNumbers = rhs.mPhoneNumbers;
  mBandwidths = rhs.mBandwidths;
  mTimes = rhs.mTimes;
  mTimeZones = rhs.mTimeZones;
  mCategory = rhs.mCategory;
  mKeywords = rhs.mKeywords;
  mToolNameAndVersion = rhs.mToolNameAndVersion;
  mConferenceType = rhs.mConferenceType;
  mCharSet = rhs.mCharSet;
  mIcePassiveOnlyMode = rhs.mIcePassiveOnlyMode;
  mGroups = rhs.mGroups;
  mSessionLanguage = rhs.mSessionLanguage;
  mDescriptionLanguage = rhs.mDescriptionLanguage;
  mMaximumPacketRate = rhs.mMaximumPacketRate;
  // The copy keeps the foundations already given out and continues their numbering.
  mFoundations = rhs.mFoundations;
  // Frees the lines this object held so far; they would leak if the list were simply overwritten.
  clearMediaLines();
  // Both objects delete their lines in the end, so sharing the pointers would delete each line
  // twice.
  for (const SdpMediaLine* mediaLine : rhs.mMediaLines) {
    mMediaLines.push_back(new SdpMediaLine(*mediaLine));
  }
  return *this;
}

Sdp::~Sdp() {
  clearMediaLines();
}

// Text that matches no keyword gives ADDRESS_TYPE_NONE. The other three conversions work the same
// way, each with its own table and "none" value, so a caller tells unknown text by that value.
Sdp::AddressType Sdp::getAddressTypeFromString(const char* type) {
  return static_cast<AddressType>(lookupText(type, kAddressTypeKeywords, ADDRESS_TYPE_NONE));
}

Sdp::BandwidthType Sdp::getBandwidthTypeFromString(const char* type) {
  return static_cast<BandwidthType>(lookupText(type, kBandwidthTypeKeywords, BANDWIDTH_TYPE_NONE));
}

Sdp::ConferenceType Sdp::getConferenceTypeFromString(const char* type) {
  return static_cast<ConferenceType>(
      lookupText(type, kConferenceTypeKeywords, CONFERENCE_TYPE_NONE));
}

Sdp::GroupSemantics Sdp::getGroupSemanticsFromString(const char* semantics) {
  return static_cast<GroupSemantics>(
      lookupText(semantics, kGroupSemanticsKeywords, GROUP_SEMANTICS_NONE));
}

// The name functions are meant for logs: for some types the result differs from the SDP keyword,
// such as BROADCAST for "broadcast".
const char* Sdp::netTypeName(NetType type) {
  return textOf(kNetTypeNames, type);
}

const char* Sdp::addressTypeName(AddressType type) {
  return textOf(kAddressTypeNames, type);
}

const char* Sdp::bandwidthTypeName(BandwidthType type) {
  return textOf(kBandwidthTypeNames, type);
}

const char* Sdp::conferenceTypeName(ConferenceType type) {
  return textOf(kConferenceTypeNames, type);
}

const char* Sdp::groupSemanticsName(GroupSemantics semantics) {
  return textOf(kGroupSemanticsNames, semantics);
}

// Replaces all values of the SDP origin line together, in the order in which that line has them.
// The two setters that follow change the user name or the address alone and leave the session id
// and version as they are.
void Sdp::setOrigin(const char* userName, uint64_t sessionId, uint64_t sessionVersion,
                    NetType netType, AddressType addressType, const char* unicastAddr) {
  mOrigUserName = textOrEmpty(userName);
  mOrigSessionId = sessionId;
  mOrigSessionVersion = sessionVersion;
  mOrigNetType = netType;
  mOrigAddressType = addressType;
  mOrigUnicastAddr = textOrEmpty(unicastAddr);
}

void Sdp::setOriginatorUserName(const char* userName) {
  mOrigUserName = textOrEmpty(userName);
}

void Sdp::setOriginatorUnicastAddress(const char* addr) {
  mOrigUnicastAddr = textOrEmpty(addr);
}

void Sdp::setSessionName(const char* name) {
  mSessionName = textOrEmpty(name);
}

void Sdp::setSessionInformation(const char* information) {
  mSessionInformation = textOrEmpty(information);
}

void Sdp::setSessionUri(const char* uri) {
  mSessionUri = textOrEmpty(uri);
}

// Appends without looking for duplicates, as the other add methods do; the order of the calls is
// the order of the list.
void Sdp::addEmailAddress(const char* address) {
  mEmailAddresses.push_back(textOrEmpty(address));
}

void Sdp::addPhoneNumber(const char* number) {
  mPhoneNumbers.push_back(textOrEmpty(number));
}

void Sdp::addBandwidth(BandwidthType type, uint32_t bandwidth) {
  mBandwidths.push_back({type, bandwidth});
}

// One time zone adjustment: the time at which it takes effect and the offset that applies from
// then on.
void Sdp::addTimeZone(int64_t adjustmentTime, int32_t offset) {
  mTimeZones.push_back({adjustmentTime, offset});
}

void Sdp::setCategory(const char* category) {
  mCategory = textOrEmpty(category);
}

void Sdp::setKeywords(const char* keywords) {
  mKeywords = textOrEmpty(keywords);
}

void Sdp::setToolNameAndVersion(const char* tool) {
  mToolNameAndVersion = textOrEmpty(tool);
}

void Sdp::setCharSet(const char* charSet) {
  mCharSet = textOrEmpty(charSet);
}

void Sdp::setSessionLanguage(const char* language) {
  mSessionLanguage = textOrEmpty(language);
}

void Sdp::setDescriptionLanguage(const char* language) {
  mDescriptionLanguage = textOrEmpty(language);
}

// Takes ownership: the line must come from new, must not be deleted by the caller, and must be
// added only once and to one session, since clearMediaLines deletes every pointer in the list.
void Sdp::addMediaLine(SdpMediaLine* mediaLine) {
  mMediaLines.push_back(mediaLine);
}

// Used by the destructor and by assignment. Emptying the list after the deletes matters for
// assignment, which goes on to fill it again. Pointers to media lines obtained earlier are invalid
// afterwards.
void Sdp::clearMediaLines() {
  for (SdpMediaLine* mediaLine : mMediaLines) {
    delete mediaLine;
  }
  mMediaLines.clear();
}

// Returns the ICE foundation for a candidate. Candidates of the same type, base address and server
// address share one, and any difference gives a new one. If the first call gets "1", a call with
// another server gets "2", and repeating the first call gets "1" again.
resip::Data Sdp::findOrAddFoundation(int32_t candidateType, const char* baseAddress,
                                     const char* serverAddress) {
  const resip::Data base = textOrEmpty(baseAddress);
  const resip::Data server = textOrEmpty(serverAddress);
  // The map is keyed by the foundation text, so finding one by its properties takes a walk over
  // all entries.
  for (const auto& entry : mFoundations) {
    const FoundationId& id = entry.second;
    if (id.candidateType == candidateType && id.baseAddress == base && id.serverAddress == server) {
      return resip::Data(entry.first.c_str());
    }
  }
  // Counting up from the map's size gives an unused key as long as entries are only added.
  // Removing single ones would let a later number collide with an existing key and overwrite it.
  const std::string key = std::to_string(mFoundations.size() + 1);
  mFoundations[key] = FoundationId{candidateType, base, server};
  return resip::Data(key.c_str());
}

// Writes a labelled dump for logs, not SDP syntax. Texts stand in quotes so that empty ones and
// stray blanks show. A list without entries prints nothing, and the foundations are left out.
std::ostream& operator<<(std::ostream& strm, const Sdp& sdp) {
  strm << "Sdp:" << std::endl
       << "SdpVersion: " << sdp.getSdpVersion() << std::endl
       << "OrigUserName: '" << sdp.getOriginatorUserName() << "'" << std::endl
       << "OrigSessionId: " << sdp.getOriginatorSessionId() << std::endl
       << "OrigSessionVersion: " << sdp.getOriginatorSessionVersion() << std::endl
       << "OrigNetType: " << Sdp::netTypeName(sdp.getOriginatorNetType()) << std::endl
       << "OrigAddressType: " << Sdp::addressTypeName(sdp.getOriginatorAddressType()) << std::endl
       << "OrigUnicastAddr: '" << sdp.getOriginatorUnicastAddress() << "'" << std::endl
       << "SessionName: '" << sdp.getSessionName() << "'" << std::endl
       << "SessionInformation: '" << sdp.getSessionInformation() << "'" << std::endl
       << "SessionUri: '" << sdp.getSessionUri() << "'" << std::endl;
  for (const resip::Data& address : sdp.getEmailAddresses()) {
    strm << "EmailAddress: '" << address << "'" << std::endl;
  }
  for (const resip::Data& number : sdp.getPhoneNumbers()) {
    strm << "PhoneNumber: '" << number << "'" << std::endl;
  }
  for (const Sdp::Bandwidth& bandwidth : sdp.getBandwidths()) {
    strm << "Bandwidth: type=" << Sdp::bandwidthTypeName(bandwidth.type)
         << ", bandwidth=" << bandwidth.bandwidth << std::endl;
  }
  for (const Sdp::Time& time : sdp.getTimes()) {
    dumpTime(strm, time);
  }
  for (const Sdp::TimeZone& zone : sdp.getTimeZones()) {
    strm << "TimeZone: adjustment time=" << zone.adjustmentTime << ", offset=" << zone.offset
         << std::endl;
  }
  strm << "Category: '" << sdp.getCategory() << "'" << std::endl
       << "Keywords: '" << sdp.getKeywords() << "'" << std::endl
       << "ToolNameAndVersion: '" << sdp.getToolNameAndVersion() << "'" << std::endl
       << "ConferenceType: " << Sdp::conferenceTypeName(sdp.getConferenceType()) << std::endl
       << "CharSet: '" << sdp.getCharSet() << "'" << std::endl
       << "IcePassiveOnlyMode: " << sdp.isIcePassiveOnlyMode() << std::endl;
  for (const Sdp::Group& group : sdp.getGroups()) {
    dumpGroup(strm, group);
  }
  strm << "SessionLanguage: '" << sdp.getSessionLanguage() << "'" << std::endl
       << "DescriptionLanguage: '" << sdp.getDescriptionLanguage() << "'" << std::endl
       << "MaximumPacketRate: " << sdp.getMaximumPacketRate() << std::endl;
  // Media lines come last, each after a blank line and through its own stream operator.
  for (const SdpMediaLine* mediaLine : sdp.getMediaLines()) {
    strm << std::endl << *mediaLine;
  }
  return strm;
}

}  // namespace sdpcontainer
