#ifndef LIBWEBRTC_SRC_BASE_TEXT_UTIL_H_
#define LIBWEBRTC_SRC_BASE_TEXT_UTIL_H_

#include <cctype>
#include <string_view>

namespace libwebrtc {

// Compares two texts with ASCII letters folded to one case, as SDP encoding
// names and many protocol tokens are compared.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_BASE_TEXT_UTIL_H_
