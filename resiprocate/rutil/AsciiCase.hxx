#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace resip {

// ASCII case folding for protocol text (header and parameter names, tokens,
// host names): one table lookup per byte; bytes outside A-Z are unchanged.
class AsciiLowerTable {
 public:
  constexpr AsciiLowerTable() : mMap() {
    for (int c = 0; c < 256; ++c) {
      mMap[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    }
  }
  constexpr char operator()(char c) const { return mMap[static_cast<unsigned char>(c)]; }

 private:
  char mMap[256];
};

inline constexpr AsciiLowerTable asciiLower;

// Unaligned loads for word-at-a-time compares of short texts.
inline uint64_t loadWord64(const char* p) {
  uint64_t word;
  memcpy(&word, p, sizeof(word));
  return word;
}

inline uint32_t loadWord32(const char* p) {
  uint32_t word;
  memcpy(&word, p, sizeof(word));
  return word;
}

// Byte equality of two short texts (names) without a library call: whole
// words, the last one overlapping the one before it.
inline bool sameBytes(const char* a, const char* b, size_t length) {
  if (length >= 8) {
    for (size_t i = 0; i + 8 < length; i += 8) {
      if (loadWord64(a + i) != loadWord64(b + i)) {
        return false;
      }
    }
    return loadWord64(a + length - 8) == loadWord64(b + length - 8);
  }
  if (length >= 4) {
    return loadWord32(a) == loadWord32(b) &&
           loadWord32(a + length - 4) == loadWord32(b + length - 4);
  }
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// Equality of two names without regard to ASCII case. Names mostly arrive in
// their usual spelling, which the word compare confirms at once.
inline bool equalIgnoringAsciiCase(const char* a, const char* b, size_t length) {
  if (sameBytes(a, b, length)) {
    return true;
  }
  for (size_t i = 0; i < length; ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace resip
