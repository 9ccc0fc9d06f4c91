#ifndef VELTO_SIPHEADERTEXT_H
#define VELTO_SIPHEADERTEXT_H

// Reading one header's value out of the text of a received SIP message, for
// the host's header query. Pure text work, any thread.

#include <string>

namespace Velto {

// Finds the first header line of `message` whose name is `name`: compared
// without regard to case, and a compact form (RFC 3261 section 7.3.3) stands
// for its full name either way round. Only header lines count: the name must
// open a line between the start line and the first empty line, so it is never
// found inside another header's name or value, nor in the body, and a name
// that is not a SIP token is never found. The value is the rest of that line
// without the colon and surrounding blanks. Lines end at CR LF or a bare LF; a
// line that is not closed, or whose value is empty or holds a control
// character, counts as not found. False when not found.
bool findHeaderValue(const std::string& message, const std::string& name, std::string& value);

}  // namespace Velto

#endif
