#ifndef SDPCONTAINER_SDPCONTENTSCONVERTER_HXX
#define SDPCONTAINER_SDPCONTENTSCONVERTER_HXX

// Turns a received SDP body into the SDP object model, and reads the
// attribute grammars the model has fields for (ICE candidates, SDES crypto,
// fingerprints, preconditions, RFC 5939 capability negotiation).
//
// Stateless: any thread may convert its own body. Every operation may throw
// resip::ParseException on malformed numbers or missing separators; unknown
// names never fail.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "rutil/Data.hxx"
#include "rutil/ParseBuffer.hxx"
#include "sdpcontainer/Sdp.hxx"
#include "sdpcontainer/SdpCandidate.hxx"
#include "sdpcontainer/SdpMediaLine.hxx"
#include "stack/SdpContents.hxx"

namespace sdpcontainer {

class SdpContentsConverter {
 public:
  struct TransportCapability {
    uint32_t id;
    SdpMediaLine::TransportProtocolType protocolType;
  };

  struct AttributeCapability {
    resip::Data name;
    resip::Data value;
  };
  typedef std::map<uint32_t, AttributeCapability> AttributeCapabilityMap;

  struct ConfigAttribute {
    uint32_t attributeId;
    bool optional;
  };

  struct PotentialConfiguration {
    uint32_t configId;
    bool deleteMediaAttr;
    bool deleteSessionAttr;
    uint32_t transportId;  // 0: the medium's own transport
    std::list<ConfigAttribute> attributes;
  };

  // Bounds on what one m= section may spread into: more ports, or more
  // address and port combinations, is malformed input; potential
  // configurations of one a=pcfg line past the bound are ignored.
  static constexpr uint64_t MaxPortCount = 255;
  static constexpr uint64_t MaxConnections = 1024;
  static constexpr size_t MaxPotentialConfigurations = 64;

  // Parses the body on first use and builds its media's codecs; the result
  // has one media line per m= line.
  static std::unique_ptr<Sdp> convert(const resip::SdpContents& body);
  static std::unique_ptr<SdpMediaLine> parseMediaLineAttributes(
      const resip::SdpContents::Session::Medium& medium, bool rtcpEnabled);

  // A whole "candidate:" line (an "a=" in front is allowed). False, with the
  // candidate untouched, for an unknown transport or a line ending after the
  // port.
  static bool parseCandidateAttribute(const char* text, size_t length, SdpCandidate& candidate);
  // Null for an unknown crypto suite.
  static std::unique_ptr<SdpMediaLine::Crypto> parseCryptoAttribute(const resip::Data& value);
  static void parseCryptoKeyParam(resip::ParseBuffer& pb, SdpMediaLine::CryptoKeyMethod& method,
                                  resip::Data& key, uint32_t& lifetime, uint32_t& mkiValue,
                                  uint32_t& mkiLength);
  // False for an unknown hash function.
  static bool parseFingerprintAttribute(const resip::Data& value,
                                        SdpMediaLine::FingerPrintHashFuncType& type,
                                        resip::Data& fingerPrint);
  static Sdp::AddressType convertAddressType(resip::SdpContents::AddrType type);
  static SdpMediaLine::EncryptionMethod convertEncryptionMethod(
      resip::SdpContents::Session::Encryption::KeyType method);

  // RFC 5939 capability negotiation.
  static bool parseTransportCapabilities(const resip::Data& value,
                                         std::list<TransportCapability>& capabilities);
  static void parsePotentialConfiguration(const resip::Data& value,
                                          std::list<PotentialConfiguration>& configurations);
  // One view per potential configuration of the medium's first a=pcfg.
  static void addPotentialMediaViews(const resip::SdpContents::Session::Medium& medium,
                                     const resip::SdpContents::Session& session, bool rtcpEnabled,
                                     SdpMediaLine& mediaLine);
  static void capabilityParserSelfTest();
};

}  // namespace sdpcontainer

#endif
