#include "stack/HeaderTypes.hxx"

#include "rutil/AsciiCase.hxx"
#include "rutil/ParseBuffer.hxx"

#include <cstdint>
#include <cstring>

namespace resip {

namespace {

constexpr int Single = Headers::Single;
constexpr int Multi = Headers::Multi;
constexpr int Comma = Headers::Comma;

struct HeaderInfo {
  const char* name;
  const char* compact;
  int flags;
};

constexpr HeaderInfo kHeaderInfo[Headers::MAX_HEADERS] = {
    {"To", "t", Single},
    {"From", "f", Single},
    {"Call-ID", "i", Single},
    {"CSeq", nullptr, Single},
    {"Via", "v", Multi | Comma},
    {"Max-Forwards", nullptr, Single},
    {"Contact", "m", Multi | Comma},
    {"Route", nullptr, Multi | Comma},
    {"Record-Route", nullptr, Multi | Comma},
    {"Content-Length", "l", Single},
    {"Content-Type", "c", Single},
    {"Expires", nullptr, Single},
    {"Min-Expires", nullptr, Single},
    {"Subject", "s", Single},
    {"User-Agent", nullptr, Single},
    {"Server", nullptr, Single},
    {"Organization", nullptr, Single},
    {"Date", nullptr, Single},
    {"Timestamp", nullptr, Single},
    {"Retry-After", nullptr, Single},
    {"Content-Disposition", nullptr, Single},
    {"Content-Encoding", "e", Multi | Comma},
    {"Content-Language", nullptr, Multi | Comma},
    {"Content-Transfer-Encoding", nullptr, Single},
    {"MIME-Version", nullptr, Single},
    {"Accept", nullptr, Multi | Comma},
    {"Accept-Encoding", nullptr, Multi | Comma},
    {"Accept-Language", nullptr, Multi | Comma},
    {"Allow", nullptr, Multi | Comma},
    {"Allow-Events", "u", Multi | Comma},
    {"Supported", "k", Multi | Comma},
    {"Require", nullptr, Multi | Comma},
    {"Proxy-Require", nullptr, Multi | Comma},
    {"Unsupported", nullptr, Multi | Comma},
    {"Warning", nullptr, Multi | Comma},
    {"WWW-Authenticate", nullptr, Multi},
    {"Proxy-Authenticate", nullptr, Multi},
    {"Authorization", nullptr, Multi},
    {"Proxy-Authorization", nullptr, Multi},
    {"Authentication-Info", nullptr, Single},
    {"Alert-Info", nullptr, Multi | Comma},
    {"Call-Info", nullptr, Multi | Comma},
    {"Error-Info", nullptr, Multi | Comma},
    {"In-Reply-To", nullptr, Multi | Comma},
    {"Reply-To", nullptr, Single},
    {"Priority", nullptr, Single},
    {"Event", "o", Single},
    {"Subscription-State", nullptr, Single},
    {"Refer-To", "r", Single},
    {"Referred-By", "b", Single},
    {"Refer-Sub", nullptr, Single},
    {"Replaces", nullptr, Single},
    {"Join", nullptr, Single},
    {"Target-Dialog", nullptr, Single},
    {"RSeq", nullptr, Single},
    {"RAck", nullptr, Single},
    {"Session-Expires", "x", Single},
    {"Min-SE", nullptr, Single},
    {"P-Asserted-Identity", nullptr, Multi | Comma},
    {"P-Preferred-Identity", nullptr, Multi | Comma},
    {"Privacy", nullptr, Single},
    {"Path", nullptr, Multi | Comma},
    {"Service-Route", nullptr, Multi | Comma},
    {"Reason", nullptr, Multi | Comma},
    {"SIP-ETag", nullptr, Single},
    {"SIP-If-Match", nullptr, Single},
    {"Identity", "y", Single},
    {"Flow-Timer", nullptr, Single},
    {"History-Info", nullptr, Multi | Comma},
    {"Answer-Mode", nullptr, Single},
    {"Priv-Answer-Mode", nullptr, Single},
    {"Security-Client", nullptr, Multi | Comma},
    {"Security-Server", nullptr, Multi | Comma},
    {"Security-Verify", nullptr, Multi | Comma},
};

constexpr int nameLength(const char* name) {
  int length = 0;
  while (name[length] != 0) {
    ++length;
  }
  return length;
}

// Hashes only the length and the first and last characters: cheap, and
// enough to tell the known names apart; a full compare confirms the match.
// OR 0x20 gives both cases of a letter the same hash (and may give other
// characters a letter's, which the compare then tells apart).
constexpr uint32_t nameHash(const char* name, int length) {
  uint32_t key = static_cast<unsigned char>(name[0] | 0x20) |
                 (static_cast<uint32_t>(static_cast<unsigned char>(name[length - 1] | 0x20)) << 8) |
                 (static_cast<uint32_t>(length) << 16);
  return (key * 2654435761u) >> 23;
}

// Open-addressed table from name (full and compact, without regard to case)
// to type, built at compile time.
class NameTable {
 public:
  constexpr NameTable() : mSlots(), mEntries() {
    for (int slot = 0; slot <= static_cast<int>(kMask); ++slot) {
      mSlots[slot] = -1;
    }
    for (int type = 0; type < Headers::MAX_HEADERS; ++type) {
      insert(kHeaderInfo[type].name, type);
      if (kHeaderInfo[type].compact != nullptr) {
        insert(kHeaderInfo[type].compact, type);
      }
    }
  }

  Headers::Type find(const char* name, int length) const {
    uint32_t slot = nameHash(name, length) & kMask;
    while (mSlots[slot] >= 0) {
      const Entry& entry = mEntries[mSlots[slot]];
      // Names mostly arrive in their usual case, which the word compare
      // confirms.
      if (entry.length == length &&
          equalIgnoringAsciiCase(entry.name, name, static_cast<size_t>(length))) {
        return static_cast<Headers::Type>(entry.type);
      }
      slot = (slot + 1) & kMask;
    }
    return Headers::UNKNOWN;
  }

 private:
  static constexpr uint32_t kMask = 511;
  struct Entry {
    const char* name = nullptr;
    int length = 0;
    int type = 0;
  };

  constexpr void insert(const char* name, int type) {
    int length = nameLength(name);
    uint32_t slot = nameHash(name, length) & kMask;
    while (mSlots[slot] >= 0) {
      slot = (slot + 1) & kMask;
    }
    mSlots[slot] = static_cast<int16_t>(mCount);
    mEntries[mCount++] = Entry{name, length, type};
  }

  int16_t mSlots[kMask + 1];
  Entry mEntries[Headers::MAX_HEADERS * 2];
  int mCount = 0;
};

constexpr NameTable kNameTable;

// True when some byte of the word is below 0x20 or is DEL (0x7f); exact,
// as a borrow can only spread from a byte that matches itself.
bool mayHoldControl(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t belowSpace = (word - kOnes * 0x20) & ~word & kHighBits;
  uint64_t del = word ^ (kOnes * 0x7f);
  uint64_t isDel = (del - kOnes) & ~del & kHighBits;
  return (belowSpace | isDel) != 0;
}

const char* findControlByte(const char* p, const char* end) {
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

Headers::Type Headers::getType(const char* name, int length) {
  if (length <= 0) {
    return UNKNOWN;
  }
  return kNameTable.find(name, length);
}

const Data* Headers::buildHeaderNames() {
  auto* names = new Data[MAX_HEADERS];
  for (int type = 0; type < MAX_HEADERS; ++type) {
    // Owned copies: c_str() on a shared Data would write to this table.
    names[type] = Data(kHeaderInfo[type].name);
  }
  return names;
}

namespace {

constexpr std::array<unsigned char, Headers::MAX_HEADERS> headerFlags() {
  std::array<unsigned char, Headers::MAX_HEADERS> flags{};
  for (int type = 0; type < Headers::MAX_HEADERS; ++type) {
    flags[static_cast<size_t>(type)] = static_cast<unsigned char>(kHeaderInfo[type].flags);
  }
  return flags;
}

}  // namespace

const std::array<unsigned char, Headers::MAX_HEADERS> Headers::sFlags = headerFlags();

bool isToken(const Data& text) {
  return !text.empty() && kTokenChars.skipMembers(text.begin(), text.end()) == text.end();
}

bool isSipVersion(const Data& text) {
  // The one version in use, compared as a whole.
  if (text.size() == 7 && memcmp(text.data(), "SIP/2.0", 7) == 0) {
    return true;
  }
  if (text.size() < 4 || memcmp(text.data(), "SIP/", 4) != 0) {
    return false;
  }
  Data::size_type i = 4;
  Data::size_type major = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
  }
  if (i == major || i >= text.size() || text[i] != '.') {
    return false;
  }
  Data::size_type minor = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
  }
  return i > minor && i == text.size();
}

bool isSafeHeaderText(const Data& text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') {
      return false;
    }
  }
  return true;
}

const char* findControlCharacter(const char* p, const char* end) {
  if (end - p < 8) {
    return findControlByte(p, end);
  }
  // Eight bytes at a time, the last word overlapping the one before it; only
  // a word that may hold a control character (a tab, mostly) is looked at
  // byte by byte.
  for (; end - p > 8; p += 8) {
    if (mayHoldControl(loadWord64(p))) {
      if (const char* found = findControlByte(p, p + 8)) {
        return found;
      }
    }
  }
  return mayHoldControl(loadWord64(end - 8)) ? findControlByte(end - 8, end) : nullptr;
}

void checkStartLineCharacters(ParseBuffer& pb) {
  if (const char* found = findControlCharacter(pb.start(), pb.end())) {
    pb.reset(found);
    pb.fail(__FILE__, __LINE__, "control character in start line");
  }
}

}  // namespace resip
