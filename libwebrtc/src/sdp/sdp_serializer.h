#ifndef LIBWEBRTC_SRC_SDP_SDP_SERIALIZER_H_
#define LIBWEBRTC_SRC_SDP_SDP_SERIALIZER_H_

#include <string>

#include "sdp/session_description.h"

namespace libwebrtc {
namespace sdp {

// Writes the description in the line order WebRTC endpoints use, each line
// ending in CR LF.
std::string serialize(const SessionDescription& description);

}  // namespace sdp
}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_SDP_SDP_SERIALIZER_H_
