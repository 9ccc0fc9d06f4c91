#ifndef LIBWEBRTC_SRC_SDP_SDP_PARSER_H_
#define LIBWEBRTC_SRC_SDP_SDP_PARSER_H_

#include <string>

#include "sdp/session_description.h"

namespace libwebrtc {
namespace sdp {

// Parses `text` (lines ending in LF or CR LF). False with a reason naming
// the offending line in `error` when the text is not a usable description;
// attributes nothing reads are skipped. Session-level ICE, fingerprint and
// setup attributes are copied into the media sections that have none.
bool parse(const std::string& text, SessionDescription& description, std::string& error);

}  // namespace sdp
}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_SDP_SDP_PARSER_H_
