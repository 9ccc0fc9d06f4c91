/*
 * Converts ICE candidates between their SDP attribute text and a struct. Parsing strips the
 * prefix, splits the rest into words, checks the eight fixed ones and then reads the extensions in
 * pairs of key and value. One bad number or address rejects the whole candidate, so a caller never
 * gets a half-filled one.
 */
#include "candidate_attribute.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "text_words.h"

namespace libwebrtc {

namespace {

constexpr char kPrefix[] = "candidate:";

// Accepts only literal addresses; a host name fails both attempts. The buffer has the size of an
// IPv6 address, the larger of the two, and its content is not used.
bool isIpAddress(const std::string& text) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Fails only when a known numeric extension has an unreadable value. Unknown keys count as
// success, so newer extensions don't make a candidate unusable.
bool readExtension(CandidateAttribute& candidate, const std::string& key,
                   const std::string& value) {
  if (key == "raddr") {
    candidate.related_address = value;
    return true;
  }
  if (key == "rport") {
    return readNumber(value, candidate.related_port);
  }
  if (key == "ufrag") {
    candidate.ufrag = value;
    return true;
  }
  if (key == "network-id") {
    return readNumber(value, candidate.network_id);
  }
  return true;  // generation, network-cost, tcptype and the unknown
}

}  // namespace

std::string CandidateAttribute::toText() const {
  std::string text = kPrefix + foundation + ' ' + std::to_string(component) + ' ' + transport +
                     ' ' + std::to_string(priority) + ' ' + address + ' ' + std::to_string(port) +
                     " typ " + type;
  // The related port is written only along with a related address; alone it would be dropped.
  if (!related_address.empty()) {
    text += " raddr " + related_address + " rport " + std::to_string(related_port);
  }
  return text + " generation 0 ufrag " + ufrag + " network-id " + std::to_string(network_id);
}

std::optional<CandidateAttribute> CandidateAttribute::parse(const std::string& text) {
  std::string body = text.compare(0, 2, "a=") == 0 ? text.substr(2) : text;
  // The size of the array includes its terminating zero, hence the minus one: ten characters are
  // compared.
  if (body.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) {
    return std::nullopt;
  }
  const std::vector<std::string> words = splitWords(body.substr(sizeof(kPrefix) - 1));
  // foundation component transport priority address port "typ" type
  if (words.size() < 8 || words[6] != "typ") {
    return std::nullopt;
  }
  CandidateAttribute candidate;
  candidate.foundation = words[0];
  // The transport is put in lower case, so "UDP" and "udp" parse to the same value; the type is
  // kept as written.
  candidate.transport = lowerCase(words[2]);
  candidate.address = words[4];
  candidate.type = words[7];
  // The component must be 1 to 256, so 0 and 257 are both refused.
  if (!readNumber(words[1], candidate.component) || candidate.component < 1 ||
      candidate.component > 256 || !readNumber(words[3], candidate.priority) ||
      !readNumber(words[5], candidate.port) || !isIpAddress(candidate.address)) {
    return std::nullopt;
  }
  // A key without a value at the end (an empty network-id) is passed over.
  for (size_t i = 8; i + 1 < words.size(); i += 2) {
    if (!readExtension(candidate, words[i], words[i + 1])) {
      return std::nullopt;
    }
  }
  // Extensions that did not appear keep the struct's defaults, such as an empty ufrag and network
  // id 0.
  return candidate;
}

std::string hostPort(const std::string& address, uint16_t port) {
  // A colon occurs in IPv6 addresses but not in IPv4 ones. The brackets keep the port apart: "::1"
  // with 5000 gives "[::1]:5000".
  const bool ipv6 = address.find(':') != std::string::npos;
  return (ipv6 ? "[" + address + "]" : address) + ':' + std::to_string(port);
}

}  // namespace libwebrtc
