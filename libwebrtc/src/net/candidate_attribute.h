#ifndef LIBWEBRTC_SRC_NET_CANDIDATE_ATTRIBUTE_H_
#define LIBWEBRTC_SRC_NET_CANDIDATE_ATTRIBUTE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace libwebrtc {

// One ICE candidate as an SDP "candidate" attribute (RFC 8839 5.1) with the
// extensions WebRTC endpoints write: generation, ufrag, network-id.
struct CandidateAttribute {
  std::string foundation;
  int component = 1;
  std::string transport = "udp";  // lower case
  uint32_t priority = 0;
  std::string address;  // IPv4 or IPv6, without brackets
  uint16_t port = 0;
  std::string type;  // "host", "srflx", "prflx" or "relay"
  std::string related_address;
  uint16_t related_port = 0;
  std::string ufrag;
  int network_id = 0;

  // "candidate:F 1 udp P A PORT typ T [raddr R rport RP] generation 0
  // ufrag U network-id N".
  std::string toText() const;
  // Reads "candidate:..." (an "a=" before it is allowed); unknown
  // extensions are skipped. Nothing for a malformed text.
  static std::optional<CandidateAttribute> parse(const std::string& text);
};

// "host:port", an IPv6 host in brackets.
std::string hostPort(const std::string& address, uint16_t port);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_CANDIDATE_ATTRIBUTE_H_
