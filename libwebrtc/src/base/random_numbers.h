#ifndef LIBWEBRTC_SRC_BASE_RANDOM_NUMBERS_H_
#define LIBWEBRTC_SRC_BASE_RANDOM_NUMBERS_H_

#include <cstdint>
#include <string>

namespace libwebrtc {

// Unpredictable numbers for SSRCs, initial sequence numbers and
// timestamps (RFC 3550 section 5.1) and session ids; not for keys.
uint32_t randomUint32();
// A text of `length` characters from A-Z, a-z and 0-9.
std::string randomAlphanumeric(size_t length);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_BASE_RANDOM_NUMBERS_H_
