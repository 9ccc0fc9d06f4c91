#ifndef VELTO_DESTINATIONTEXT_H
#define VELTO_DESTINATIONTEXT_H

// Splitting the destination texts that hosts pass (an extension, user@host,
// a SIP URI, a host with a port) into their parts. Pure text work, any thread.

#include <string>

#include "velto/ErrorCode.h"

namespace Velto {

struct DestinationParts {
  std::string scheme;  // "sip", "sips" or empty when the text named none
  std::string user;
  std::string host;  // IPv6 literals without brackets
  std::string port;
};

struct HostPort {
  std::string host;
  std::string port;
  bool ipv6 = true;
};

// Removes leading and trailing blanks (only the space; tabs stay).
void trimSpaces(std::string& text);

// Splits a destination text. -1031 for a text of blanks, -1032 for a text
// that is only "sip:" or "sips:" prefixes; otherwise 0 and the parts. A text
// without "@", "." and ":" is a user part alone; one without "@" that holds
// "." or ":" is a host alone.
ErrorCode parseDestination(const std::string& text, DestinationParts& parts);

// host[:port], [v6]:port or a bare IPv6 literal. Never fails: a bracketed
// host without a closing bracket leaves host and port empty.
HostPort splitHostPort(const std::string& text);

// True when the text holds two or more colons (an IPv6 literal, possibly with
// brackets and port).
bool looksLikeIpv6(const std::string& host);

}  // namespace Velto

#endif
