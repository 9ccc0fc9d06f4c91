/*
 * Matches keywords against tables without regard to ASCII case and orders texts by their bytes,
 * with no dependence on the locale.
 */
#include "sdpcontainer/TextTable.hxx"

#include <algorithm>
#include <cstring>

namespace sdpcontainer {

namespace {
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equalsIgnoringCase(const char* text, const char* keyword) {
  for (; *text && *keyword; ++text, ++keyword) {
    if (lowerAscii(*text) != lowerAscii(*keyword)) {
      return false;
    }
  }
  return *text == '\0' && *keyword == '\0';
}

int lookupText(const char* text, const char* const* table, size_t count, int fallback) {
  if (text == nullptr) {
    return fallback;
  }
  for (size_t i = 0; i < count; ++i) {
    // A null entry is a position without a keyword; skipping it keeps later indexes unchanged.
    if (table[i] != nullptr && equalsIgnoringCase(text, table[i])) {
      return static_cast<int>(i);
    }
  }
  return fallback;
}

int compareText(const resip::Data& lhs, const resip::Data& rhs) {
  const size_t common = std::min(lhs.size(), rhs.size());
  // memcmp compares bytes as unsigned, so 0xE9 sorts after 'z'. With no common bytes it is not
  // called, and the sizes decide.
  const int bytes = common ? std::memcmp(lhs.data(), rhs.data(), common) : 0;
  if (bytes != 0) {
    return bytes;
  }
  return lhs.size() < rhs.size() ? -1 : (lhs.size() > rhs.size() ? 1 : 0);
}

resip::Data textOrEmpty(const char* text) {
  return text ? resip::Data(text) : resip::Data();
}

}  // namespace sdpcontainer
