#ifndef SDPCONTAINER_SDPCANDIDATE_HXX
#define SDPCONTAINER_SDPCANDIDATE_HXX

// One ICE candidate (RFC 5245 section 15.1) of the SDP object model.
//
// Plain copyable value, used by one thread at a time: the SIP processing
// thread, or the media library's thread that reported a local candidate.

#include <cstdint>
#include <list>
#include <ostream>

#include "rutil/Data.hxx"

namespace sdpcontainer {

class SdpCandidate {
 public:
  enum CandidateTransportType {
    CANDIDATE_TRANSPORT_TYPE_NONE,
    CANDIDATE_TRANSPORT_TYPE_UDP,
    CANDIDATE_TRANSPORT_TYPE_TCP_SO,
    CANDIDATE_TRANSPORT_TYPE_TCP_ACT,
    CANDIDATE_TRANSPORT_TYPE_TCP_PASS,
    CANDIDATE_TRANSPORT_TYPE_TLS_SO,
    CANDIDATE_TRANSPORT_TYPE_TLS_ACT,
    CANDIDATE_TRANSPORT_TYPE_TLS_PASS
  };

  enum CandidateType {
    CANDIDATE_TYPE_NONE,
    CANDIDATE_TYPE_HOST,
    CANDIDATE_TYPE_SRFLX,
    CANDIDATE_TYPE_PRFLX,
    CANDIDATE_TYPE_RELAY
  };

  // A name/value pair that follows the fixed part of a candidate line.
  struct ExtensionAttribute {
    resip::Data name;
    resip::Data value;
  };
  typedef std::list<ExtensionAttribute> ExtensionAttributeList;

  // Null texts are taken as empty.
  SdpCandidate(const char* foundation = nullptr, uint32_t id = 0,
               CandidateTransportType transport = CANDIDATE_TRANSPORT_TYPE_NONE,
               uint64_t priority = 0, const char* addr = nullptr, uint32_t port = 0,
               CandidateType type = CANDIDATE_TYPE_NONE, const char* relatedAddr = nullptr,
               uint32_t relatedPort = 0, bool inUse = false);
  // generation, ufrag and networkId describe the line one parse read; they
  // are not part of the candidate's value: a copy starts without them and
  // assignment keeps the target's own.
  SdpCandidate(const SdpCandidate& rhs);
  SdpCandidate& operator=(const SdpCandidate& rhs);
  virtual ~SdpCandidate() = default;

  // Every field except generation, ufrag and networkId.
  bool operator==(const SdpCandidate& rhs) const;
  bool operator!=(const SdpCandidate& rhs) const { return !(*this == rhs); }
  // Higher priority first, then the fixed fields; extension attributes and
  // inUse do not take part, so an ordered set keeps the first of such twins.
  bool operator<(const SdpCandidate& rhs) const;

  static CandidateTransportType getCandidateTransportTypeFromString(const char* type);
  static CandidateType getCandidateTypeFromString(const char* type);
  static const char* transportTypeName(CandidateTransportType transport);
  static const char* typeName(CandidateType type);

  const resip::Data& getFoundation() const { return mFoundation; }
  void setFoundation(const char* foundation);
  uint32_t getId() const { return mId; }
  void setId(uint32_t id) { mId = id; }
  CandidateTransportType getTransport() const { return mTransport; }
  void setTransport(CandidateTransportType transport) { mTransport = transport; }
  uint64_t getPriority() const { return mPriority; }
  void setPriority(uint64_t priority) { mPriority = priority; }
  const resip::Data& getConnectionAddress() const { return mAddr; }
  void setConnectionAddress(const char* addr);
  uint32_t getPort() const { return mPort; }
  void setPort(uint32_t port) { mPort = port; }
  CandidateType getCandidateType() const { return mType; }
  void setCandidateType(CandidateType type) { mType = type; }
  const resip::Data& getRelatedAddress() const { return mRelatedAddr; }
  void setRelatedAddress(const char* relatedAddr);
  uint32_t getRelatedPort() const { return mRelatedPort; }
  void setRelatedPort(uint32_t relatedPort) { mRelatedPort = relatedPort; }
  const ExtensionAttributeList& getExtensionAttributes() const { return mExtensionAttributes; }
  void addExtensionAttribute(const char* name, const char* value);
  bool isInUse() const { return mInUse; }
  void setInUse(bool inUse) { mInUse = inUse; }

  uint32_t getGeneration() const { return mGeneration; }
  void setGeneration(uint32_t generation) { mGeneration = generation; }
  const resip::Data& getUfrag() const { return mUfrag; }
  void setUfrag(const char* ufrag);
  const resip::Data& getNetworkId() const { return mNetworkId; }
  void setNetworkId(const char* networkId);

 private:
  int compareOrderingFields(const SdpCandidate& rhs) const;

  resip::Data mFoundation;
  uint32_t mId;
  CandidateTransportType mTransport;
  uint64_t mPriority;
  resip::Data mAddr;
  uint32_t mPort;
  CandidateType mType;
  resip::Data mRelatedAddr;
  uint32_t mRelatedPort;
  ExtensionAttributeList mExtensionAttributes;
  bool mInUse;
  uint32_t mGeneration;
  resip::Data mUfrag;
  resip::Data mNetworkId;
};

std::ostream& operator<<(std::ostream& strm, const SdpCandidate& candidate);

}  // namespace sdpcontainer

#endif
