#include "stack/HeaderTypes.hxx"

#include "rutil/ParseBuffer.hxx"

#include <array>
#include <cstring>

namespace resip {

namespace {

enum Flags { Single = 0, Multi = 1, Comma = 2 };

struct HeaderInfo {
  const char* name;
  const char* compact;
  int flags;
};

const HeaderInfo kHeaderInfo[Headers::MAX_HEADERS] = {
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

struct LowerTable {
  constexpr LowerTable() : map() {
    for (int c = 0; c < 256; ++c) {
      map[c] = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    }
  }
  unsigned char map[256];
};
constexpr LowerTable kLower;

inline unsigned char lower(char c) {
  return kLower.map[static_cast<unsigned char>(c)];
}

// Hashes only the length and the first and last characters: cheap, and
// enough to tell the known names apart; a full compare confirms the match.
uint32_t nameHash(const char* name, int length) {
  uint32_t key = lower(name[0]) | (static_cast<uint32_t>(lower(name[length - 1])) << 8) |
                 (static_cast<uint32_t>(length) << 16);
  return (key * 2654435761u) >> 23;
}

// Open-addressed table from lower-cased name to type, built once.
class NameTable {
 public:
  NameTable() {
    mSlots.fill(-1);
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
      if (entry.length == length && equalNoCase(entry.name, name, length)) {
        return static_cast<Headers::Type>(entry.type);
      }
      slot = (slot + 1) & kMask;
    }
    return Headers::UNKNOWN;
  }

 private:
  static constexpr uint32_t kMask = 511;
  struct Entry {
    const char* name;
    int length;
    int type;
  };

  static bool equalNoCase(const char* a, const char* b, int length) {
    // Names mostly arrive in their usual case, which one memcmp confirms.
    if (memcmp(a, b, static_cast<size_t>(length)) == 0) {
      return true;
    }
    for (int i = 0; i < length; ++i) {
      if (lower(a[i]) != lower(b[i])) {
        return false;
      }
    }
    return true;
  }

  void insert(const char* name, int type) {
    int length = static_cast<int>(strlen(name));
    uint32_t slot = nameHash(name, length) & kMask;
    while (mSlots[slot] >= 0) {
      slot = (slot + 1) & kMask;
    }
    mSlots[slot] = mCount;
    mEntries[mCount++] = Entry{name, length, type};
  }

  std::array<int, kMask + 1> mSlots;
  std::array<Entry, Headers::MAX_HEADERS * 2> mEntries;
  int mCount = 0;
};

const NameTable& nameTable() {
  static const NameTable table;
  return table;
}

// RFC 3261 token characters.
constexpr ParseBuffer::CharSet kTokenChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.!%*_+`'~");

inline bool isTokenChar(unsigned char c) {
  return kTokenChars.contains(static_cast<char>(c));
}

}  // namespace

Headers::Type Headers::getType(const char* name, int length) {
  if (length <= 0) {
    return UNKNOWN;
  }
  return nameTable().find(name, length);
}

const Data* Headers::buildHeaderNames() {
  auto* names = new Data[MAX_HEADERS];
  for (int type = 0; type < MAX_HEADERS; ++type) {
    // Owned copies: c_str() on a shared Data would write to this table.
    names[type] = Data(kHeaderInfo[type].name);
  }
  return names;
}

bool Headers::isMulti(int type) {
  return type >= 0 && type < MAX_HEADERS && (kHeaderInfo[type].flags & Multi) != 0;
}

bool Headers::isCommaTokenizing(int type) {
  return type >= 0 && type < MAX_HEADERS && (kHeaderInfo[type].flags & Comma) != 0;
}

bool isToken(const Data& text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!isTokenChar(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

bool isSipVersion(const Data& text) {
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

void checkStartLineCharacters(ParseBuffer& pb) {
  for (const char* p = pb.start(); p < pb.end(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      pb.reset(p);
      pb.fail(__FILE__, __LINE__, "control character in start line");
    }
  }
}

}  // namespace resip
