/*
 * Takes a destination text apart by plain character searches, without validating the pieces.
 * parseDestination trims, strips the scheme, cuts at the first "@" and hands what may be a host to
 * splitHostPort, which turns to splitBracketed when the text opens with "[". Calls share no state.
 */
#include "velto/DestinationText.h"

#include <algorithm>

namespace Velto {
namespace {

constexpr const char* kSipPrefix = "sip:";
constexpr const char* kSipsPrefix = "sips:";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Strips every leading "sip:" or "sips:"; the last one names the scheme.
std::string stripSchemes(std::string& text) {
  std::string scheme;
  for (;;) {
    if (startsWith(text, kSipPrefix)) {
      scheme = "sip";
    } else if (startsWith(text, kSipsPrefix)) {
      scheme = "sips";
    } else {
      return scheme;
    }
    // The extra 1 is the colon: "sip:sips:100" loses 4 characters, then 5, leaving "100" with
    // scheme "sips".
    text.erase(0, scheme.size() + 1);
  }
}

HostPort splitBracketed(const std::string& text) {
  HostPort result;
  const auto close = text.find(']');
  if (close == std::string::npos) {
    return result;
  }
  // Relies on the caller having seen "[" at index 0: in "[::1]:5060" close is 4, so 3 characters
  // from index 1 give "::1".
  result.host = text.substr(1, close - 1);
  // The port follows "]:"; anything shorter leaves it empty.
  if (close + 2 < text.size()) {
    result.port = text.substr(close + 2);
  }
  return result;
}

}  // namespace

void trimSpaces(std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  const auto last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}

bool looksLikeIpv6(const std::string& host) {
  return std::count(host.begin(), host.end(), ':') >= 2;
}

ErrorCode parseDestination(const std::string& text, DestinationParts& parts) {
  std::string rest = text;
  trimSpaces(rest);
  if (rest.empty()) {
    return VELTO_ERR_DEST_ONLY_SPACES;
  }
  // Drops what an earlier parse left. The return for blanks comes before this, so parts is then
  // untouched.
  parts = DestinationParts{};
  parts.scheme = stripSchemes(rest);
  if (rest.empty()) {
    return VELTO_ERR_DEST_ONLY_SCHEME;
  }
  std::string hostPort;
  const auto at = rest.find('@');
  if (at != std::string::npos) {
    parts.user = rest.substr(0, at);
    hostPort = rest.substr(at + 1);
  } else if (rest.find_first_of(".:") == std::string::npos) {
    parts.user = rest;
  } else {
    hostPort = rest;
  }
  if (!hostPort.empty()) {
    HostPort split = splitHostPort(hostPort);
    parts.host = std::move(split.host);
    parts.port = std::move(split.port);
  }
  return VELTO_SUCCESS;
}

HostPort splitHostPort(const std::string& text) {
  if (!text.empty() && text.front() == '[') {
    return splitBracketed(text);
  }
  HostPort result;
  // Must precede the search for a port, or "fe80::1" would be cut at its last colon into host
  // "fe80:" and port "1".
  if (looksLikeIpv6(text)) {
    result.host = text;
    return result;
  }
  result.ipv6 = false;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    result.host = text;
  } else {
    result.host = text.substr(0, colon);
    result.port = text.substr(colon + 1);
  }
  return result;
}

}  // namespace Velto
