/*
 * Implements the queries on the SDP value types: conversions between a direction and its send and
 * receive halves, tests on the m-line's protocol string, and lookups by payload type or mid.
 * Nothing here modifies a description. The lookups return pointers into its own vectors, which
 * stay valid only while those vectors are unchanged.
 */
#include "sdp/session_description.h"

#include <algorithm>
#include <cstring>

#include "base/text_util.h"

namespace libwebrtc {
namespace sdp {

namespace {

bool endsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

}  // namespace

const char* directionName(Direction direction) {
  switch (direction) {
    case Direction::kSendRecv:
      return "sendrecv";
    case Direction::kSendOnly:
      return "sendonly";
    case Direction::kRecvOnly:
      return "recvonly";
    case Direction::kInactive:
      break;
  }
  return "inactive";
}

Direction reversed(Direction direction) {
  // Swaps the two halves: sendonly becomes recvonly, while sendrecv and inactive map to
  // themselves.
  return makeDirection(receives(direction), sends(direction));
}

bool sends(Direction direction) {
  return direction == Direction::kSendRecv || direction == Direction::kSendOnly;
}

bool receives(Direction direction) {
  return direction == Direction::kSendRecv || direction == Direction::kRecvOnly;
}

Direction makeDirection(bool send, bool receive) {
  if (send) {
    return receive ? Direction::kSendRecv : Direction::kSendOnly;
  }
  return receive ? Direction::kRecvOnly : Direction::kInactive;
}

bool Codec::isNamed(const char* other) const {
  return equalsIgnoringCase(name, other);
}

bool MediaDescription::isRtp() const {
  return protocol.find("RTP/") != std::string::npos;
}

bool MediaDescription::isSecure() const {
  return protocol.find("SAVP") != std::string::npos;
}

bool MediaDescription::isDtls() const {
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  return protocol.rfind("UDP/TLS/", 0) == 0 || protocol.rfind("TCP/TLS/", 0) == 0 ||
         protocol.rfind("TCP/DTLS/", 0) == 0;
}

bool MediaDescription::hasFeedback() const {
  return endsWith(protocol, "AVPF");
}

const Codec* MediaDescription::findCodec(int payload_type) const {
  // With duplicate payload types the first codec in the list is returned.
  auto found = std::find_if(codecs.begin(), codecs.end(),
                            [&](const Codec& codec) { return codec.payload_type == payload_type; });
  return found == codecs.end() ? nullptr : &*found;
}

uint32_t MediaDescription::firstSsrc() const {
  return ssrcs.empty() ? 0 : ssrcs.front().ssrc;
}

const std::vector<std::string>* SessionDescription::bundleGroupOf(const std::string& mid) const {
  for (const auto& group : bundle_groups) {
    if (std::find(group.begin(), group.end(), mid) != group.end()) {
      return &group;
    }
  }
  return nullptr;
}

}  // namespace sdp
}  // namespace libwebrtc
