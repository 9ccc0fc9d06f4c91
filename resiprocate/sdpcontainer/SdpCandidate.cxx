/*
 * Implements a candidate as a value with two notions of sameness. Equality and ordering share
 * compareOrderingFields(), which ranks the fixed fields after the priority; equality then adds the
 * priority, the in-use flag and the extension attributes. Generation, ufrag and network id stay
 * out of comparison, copying and printing. Conversion between enums and text runs through tables
 * indexed by enumerator value, so table and enum must change together.
 */
#include "sdpcontainer/SdpCandidate.hxx"

#include "sdpcontainer/TextTable.hxx"

namespace sdpcontainer {

namespace {
// Position is the enumerator value: "tcp-act" stands at index 3, which is
// CANDIDATE_TRANSPORT_TYPE_TCP_ACT. Index 0 has no keyword because NONE has no spelling on a
// candidate line.
const char* const kTransportKeywords[] = {nullptr,    "udp",    "tcp-so",  "tcp-act",
                                          "tcp-pass", "tls-so", "tls-act", "tls-pass"};
// Display names in the same enumerator order; unlike the keywords, they include a text for NONE.
const char* const kTransportNames[] = {"NONE",     "UDP",    "TCP-SO",  "TCP-ACT",
                                       "TCP-PASS", "TLS-SO", "TLS-ACT", "TLS-PASS"};
const char* const kTypeKeywords[] = {nullptr, "host", "srflx", "prflx", "relay"};
const char* const kTypeNames[] = {"NONE", "HOST", "SRFLX", "PRFLX", "RELAY"};

// Three-way comparison of two numbers.
template <typename T>
int compareNumber(T lhs, T rhs) {
  // Compares instead of subtracting, since unsigned subtraction wraps: 1 - 2 in uint32_t gives
  // 4294967295, which would look like "greater".
  return lhs < rhs ? -1 : (rhs < lhs ? 1 : 0);
}
}  // namespace

SdpCandidate::SdpCandidate(const char* foundation, uint32_t id, CandidateTransportType transport,
                           uint64_t priority, const char* addr, uint32_t port, CandidateType type,
                           const char* relatedAddr, uint32_t relatedPort, bool inUse)
    : mFoundation(textOrEmpty(foundation)),
      mId(id),
      mTransport(transport),
      mPriority(priority),
      mAddr(textOrEmpty(addr)),
      mPort(port),
      mType(type),
      mRelatedAddr(textOrEmpty(relatedAddr)),
      mRelatedPort(relatedPort),
      mInUse(inUse),
      mGeneration(0) {}

// Written out so that ufrag and network id start empty and the generation starts at 0. A new
// member has to be listed here and in operator=, or copies silently lose it. Declaring this also
// suppresses the implicit move, so std::move on a candidate copies and drops the same three
// fields.
SdpCandidate::SdpCandidate(const SdpCandidate& rhs)
    : mFoundation(rhs.mFoundation),
      mId(rhs.mId),
      mTransport(rhs.mTransport),
      mPriority(rhs.mPriority),
      mAddr(rhs.mAddr),
      mPort(rhs.mPort),
      mType(rhs.mType),
      mRelatedAddr(rhs.mRelatedAddr),
      mRelatedPort(rhs.mRelatedPort),
      mExtensionAttributes(rhs.mExtensionAttributes),
      mInUse(rhs.mInUse),
      mGeneration(0) {}

// Leaves the target's generation, ufrag and network id alone: a target with generation 3 still has
// 3 after taking a source with generation 5, where a copy-constructed object would have 0.
SdpCandidate& SdpCandidate::operator=(const SdpCandidate& rhs) {
  if (this == &rhs) {
    return *this;
  }
  mFoundation = rhs.mFoundation;
  mId = rhs.mId;
  mTransport = rhs.mTransport;
  mPriority = rhs.mPriority;
  mAddr = rhs.mAddr;
  mPort = rhs.mPort;
  mType = rhs.mType;
  mRelatedAddr = rhs.mRelatedAddr;
  mRelatedPort = rhs.mRelatedPort;
  mExtensionAttributes = rhs.mExtensionAttributes;
  mInUse = rhs.mInUse;
  return *this;
}

bool SdpCandidate::operator==(const SdpCandidate& rhs) const {
  // The size test must come before the loop below, which advances through the other list without
  // checking for its end.
  if (compareOrderingFields(rhs) != 0 || mPriority != rhs.mPriority || mInUse != rhs.mInUse ||
      mExtensionAttributes.size() != rhs.mExtensionAttributes.size()) {
    return false;
  }
  auto other = rhs.mExtensionAttributes.begin();
  // Compares position by position, so the same attributes in a different order make two candidates
  // unequal.
  for (const ExtensionAttribute& attribute : mExtensionAttributes) {
    if (attribute.name != other->name || attribute.value != other->value) {
      return false;
    }
    ++other;
  }
  return true;
}

bool SdpCandidate::operator<(const SdpCandidate& rhs) const {
  if (mPriority != rhs.mPriority) {
    // Reversed on purpose: priority 200 sorts before priority 100, so the best candidate leads an
    // ordered container.
    return mPriority > rhs.mPriority;
  }
  return compareOrderingFields(rhs) < 0;
}

// Every ordering field after the priority, in ordering rank.
int SdpCandidate::compareOrderingFields(const SdpCandidate& rhs) const {
  // The first field that differs decides and the later ones are skipped. With equal foundations,
  // id 1 sorts before id 2 whatever their ports are.
  int result = compareText(mFoundation, rhs.mFoundation);
  if (result == 0) {
    result = compareNumber(mId, rhs.mId);
  }
  if (result == 0) {
    // Ranks by enumerator value, so reordering the enum changes the sort order.
    result = compareNumber<int>(mTransport, rhs.mTransport);
  }
  if (result == 0) {
    result = compareText(mAddr, rhs.mAddr);
  }
  if (result == 0) {
    result = compareNumber(mPort, rhs.mPort);
  }
  if (result == 0) {
    result = compareNumber<int>(mType, rhs.mType);
  }
  if (result == 0) {
    result = compareText(mRelatedAddr, rhs.mRelatedAddr);
  }
  if (result == 0) {
    result = compareNumber(mRelatedPort, rhs.mRelatedPort);
  }
  return result;
}

SdpCandidate::CandidateTransportType SdpCandidate::getCandidateTransportTypeFromString(
    const char* type) {
  // The cast takes the lookup result as an enumerator, which holds only while kTransportKeywords
  // follows the enum order.
  return static_cast<CandidateTransportType>(
      lookupText(type, kTransportKeywords, CANDIDATE_TRANSPORT_TYPE_NONE));
}

SdpCandidate::CandidateType SdpCandidate::getCandidateTypeFromString(const char* type) {
  return static_cast<CandidateType>(lookupText(type, kTypeKeywords, CANDIDATE_TYPE_NONE));
}

const char* SdpCandidate::transportTypeName(CandidateTransportType transport) {
  return textOf(kTransportNames, transport);
}

const char* SdpCandidate::typeName(CandidateType type) {
  return textOf(kTypeNames, type);
}

void SdpCandidate::setFoundation(const char* foundation) {
  mFoundation = textOrEmpty(foundation);
}

void SdpCandidate::setConnectionAddress(const char* addr) {
  mAddr = textOrEmpty(addr);
}

void SdpCandidate::setRelatedAddress(const char* relatedAddr) {
  mRelatedAddr = textOrEmpty(relatedAddr);
}

void SdpCandidate::addExtensionAttribute(const char* name, const char* value) {
  // Appends without looking for an existing name, so duplicates stay, in the order of the calls.
  mExtensionAttributes.push_back({textOrEmpty(name), textOrEmpty(value)});
}

// Set this on the object that will be read, since copying the candidate afterwards does not carry
// it along.
void SdpCandidate::setUfrag(const char* ufrag) {
  mUfrag = textOrEmpty(ufrag);
}

void SdpCandidate::setNetworkId(const char* networkId) {
  mNetworkId = textOrEmpty(networkId);
}

std::ostream& operator<<(std::ostream& strm, const SdpCandidate& candidate) {
  strm << "SdpCandidate: foundation=" << candidate.getFoundation() << ", id=" << candidate.getId()
       << ", transport=" << SdpCandidate::transportTypeName(candidate.getTransport())
       << ", priority=" << candidate.getPriority() << ", addr=" << candidate.getConnectionAddress()
       << ", port=" << candidate.getPort()
       << ", type=" << SdpCandidate::typeName(candidate.getCandidateType())
       << ", relatedAddr=" << candidate.getRelatedAddress()
       << ", relatedPort=" << candidate.getRelatedPort() << ", ";
  for (const SdpCandidate::ExtensionAttribute& attribute : candidate.getExtensionAttributes()) {
    strm << attribute.name << "=" << attribute.value << ", ";
  }
  // Ends the line itself; the printing of a candidate pair relies on that line break.
  strm << "inUse=" << candidate.isInUse() << std::endl;
  return strm;
}

}  // namespace sdpcontainer
