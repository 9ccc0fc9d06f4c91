#pragma once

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

}  // namespace resip
