#pragma once

namespace resip {

// A set of stop characters for the parsers, as a byte table built at compile
// time:
//   constexpr CharSet kQuoteOrSlash("\"\\");
class CharSet {
 public:
  constexpr explicit CharSet(const char* chars) : mTable() {
    for (; *chars != 0; ++chars) {
      mTable[static_cast<unsigned char>(*chars)] = true;
    }
  }
  constexpr bool contains(char c) const { return mTable[static_cast<unsigned char>(c)]; }
  // This set with more characters.
  constexpr CharSet with(const char* more) const {
    CharSet result = *this;
    for (; *more != 0; ++more) {
      result.mTable[static_cast<unsigned char>(*more)] = true;
    }
    return result;
  }
  // The first character in [p, end) outside the set (end if none).
  const char* skipMembers(const char* p, const char* end) const { return scan<true>(p, end); }
  // The first character in [p, end) in the set (end if none).
  const char* findMember(const char* p, const char* end) const { return scan<false>(p, end); }

 private:
  // Four characters a step: one bounds check and one increment for four
  // lookups, where the tokens, hosts and parameters of a message spend
  // much of their parse time.
  template <bool member>
  const char* scan(const char* p, const char* end) const {
    // Compared against the last start of a whole step: one compare a step.
    const char* lastStep = end - p >= 4 ? end - 3 : p;
    while (p < lastStep) {
      if (contains(p[0]) != member) {
        return p;
      }
      if (contains(p[1]) != member) {
        return p + 1;
      }
      if (contains(p[2]) != member) {
        return p + 2;
      }
      if (contains(p[3]) != member) {
        return p + 3;
      }
      p += 4;
    }
    while (p < end && contains(*p) == member) {
      ++p;
    }
    return p;
  }

  bool mTable[256];
};

// Blanks and line ends: where the words of a header value end. The stop sets
// of the parsers are these plus their own delimiters:
//   constexpr auto kValueEnd = kBlankChars.with(";,");
inline constexpr CharSet kBlankChars(" \t\r\n");
// Where a value followed by header parameters ends.
inline constexpr CharSet kBlankOrSemicolon = kBlankChars.with(";");
// Blanks within one line (RFC 3261 WSP).
inline constexpr CharSet kSpaceChars(" \t");

}  // namespace resip
