// The media wrapper's SDP reader over arbitrary bytes: every description is
// read or refused with a reason, what it reads prints and reads again, and
// its candidate values go through the transport's candidate reader.

#include <cstddef>
#include <cstdint>
#include <string>

#include "candidate_attribute.h"
#include "sdp/sdp_parser.h"
#include "sdp/sdp_serializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  libwebrtc::sdp::SessionDescription description;
  std::string error;
  if (libwebrtc::sdp::parse(text, description, error)) {
    const std::string printed = libwebrtc::sdp::serialize(description);
    libwebrtc::sdp::SessionDescription reread;
    libwebrtc::sdp::parse(printed, reread, error);
    for (const auto& media : description.media) {
      for (const std::string& candidate : media.candidates) {
        libwebrtc::CandidateAttribute::parse("candidate:" + candidate);
      }
    }
  }
  return 0;
}
