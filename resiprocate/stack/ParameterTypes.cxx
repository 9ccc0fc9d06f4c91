#include "stack/ParameterTypes.hxx"

#include <array>
#include <cstdint>
#include <string_view>

#include "rutil/AsciiCase.hxx"

namespace resip {

namespace {

struct ParamInfo {
  std::string_view name;
  ParameterTypes::Kind kind;
};

using P = ParameterTypes;

constexpr ParamInfo kParamInfo[ParameterTypes::MAX_PARAMETER] = {
    {"transport", P::DataKind},
    {"user", P::DataKind},
    {"method", P::DataKind},
    {"ttl", P::UInt32Kind},
    {"maddr", P::DataKind},
    {"lr", P::ExistsKind},
    {"q", P::QValueKind},
    {"purpose", P::DataKind},
    {"expires", P::UInt32Kind},
    {"handling", P::DataKind},
    {"tag", P::DataKind},
    {"to-tag", P::DataKind},
    {"from-tag", P::DataKind},
    {"early-only", P::ExistsKind},
    {"duration", P::UInt32Kind},
    {"branch", P::BranchKind},
    {"received", P::DataKind},
    {"rport", P::RportKind},
    {"comp", P::DataKind},
    {"sigcomp-id", P::QuotedDataKind},
    {"+sip.instance", P::QuotedDataKind},
    {"reg-id", P::UInt32Kind},
    {"ob", P::ExistsKind},
    {"gr", P::DataKind},
    {"rinstance", P::DataKind},
    {"methods", P::DataKind},
    {"id", P::DataKind},
    {"reason", P::DataKind},
    {"retry-after", P::UInt32Kind},
    {"protocol", P::QuotedDataKind},
    {"cause", P::UInt32Kind},
    {"text", P::QuotedDataKind},
    {"boundary", P::DataKind},
    {"charset", P::DataKind},
    {"handling-param", P::DataKind},
    {"algorithm", P::DataKind},
    {"cnonce", P::QuotedDataKind},
    {"nonce", P::QuotedDataKind},
    {"nc", P::DataKind},
    {"opaque", P::QuotedDataKind},
    {"qop", P::DataKind},
    {"realm", P::QuotedDataKind},
    {"response", P::QuotedDataKind},
    {"stale", P::DataKind},
    {"uri", P::QuotedDataKind},
    {"username", P::QuotedDataKind},
    {"domain", P::QuotedDataKind},
    {"rspauth", P::QuotedDataKind},
    {"userhash", P::DataKind},
    {"phone-context", P::DataKind},
    {"isub", P::DataKind},
    {"postd", P::DataKind},
};

// A known name is found by a perfect hash of its length and its first and
// last letters (no two known names share all three), then confirmed by two
// word compares: a name is held as its first and its last eight bytes (four
// for names of four to seven bytes, the bytes themselves for shorter ones),
// with the case bit of every letter forced on. A byte that is no letter
// compares exactly, so the lookup is exact and ignores ASCII case.
constexpr uint64_t kCaseBit = 0x20;

struct NameWords {
  uint64_t head;
  uint64_t tail;
};

constexpr uint64_t littleEndianWord(const char* p, size_t bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < bytes; ++i) {
    word |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
  }
  return word;
}

// Up to three bytes, all of them whatever the length.
constexpr uint64_t shortNameWord(const char* p, size_t length) {
  return littleEndianWord(p, 1) | littleEndianWord(p + length / 2, 1) << 8 |
         littleEndianWord(p + length - 1, 1) << 16;
}

constexpr NameWords knownNameWords(std::string_view name) {
  const char* p = name.data();
  size_t length = name.size();
  if (length >= 8) {
    return {littleEndianWord(p, 8), littleEndianWord(p + length - 8, 8)};
  }
  if (length >= 4) {
    return {littleEndianWord(p, 4), littleEndianWord(p + length - 4, 4)};
  }
  return {shortNameWord(p, length), 0};
}

// The same words read from received text: the compile-time words above are
// in memory order only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "name words assume little endian");
NameWords receivedNameWords(const char* p, size_t length) {
  if (length >= 8) {
    return {loadWord64(p), loadWord64(p + length - 8)};
  }
  if (length >= 4) {
    return {loadWord32(p), loadWord32(p + length - 4)};
  }
  return {shortNameWord(p, length), 0};
}

// The case bit on each letter of a known name, nothing on other bytes.
constexpr uint64_t letterMask(uint64_t word) {
  uint64_t mask = 0;
  for (int shift = 0; shift < 64; shift += 8) {
    auto c = static_cast<char>(word >> shift);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      mask |= kCaseBit << shift;
    }
  }
  return mask;
}

constexpr size_t kSlotBits = 7;
constexpr size_t kSlotCount = size_t{1} << kSlotBits;

// The hash ignores case by forcing the case bit on both letters; the word
// compare confirms the name.
constexpr size_t slotOf(char first, char last, size_t length) {
  constexpr uint32_t kCaseBits = kCaseBit | kCaseBit << 8;
  uint32_t key = static_cast<uint32_t>(static_cast<uint8_t>(first)) |
                 static_cast<uint32_t>(static_cast<uint8_t>(last)) << 8 |
                 static_cast<uint32_t>(length) << 16;
  // Chosen so that the known names fall into distinct slots.
  return ((key | kCaseBits) * 1909889469u) >> (32 - kSlotBits);
}

struct KnownName {
  NameWords lowered{};
  NameWords letters{};
  size_t length = 0;
  int8_t type = ParameterTypes::UNKNOWN;
};

using NameTable = std::array<KnownName, kSlotCount>;

constexpr NameTable buildNameTable() {
  NameTable table{};
  for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
    std::string_view name = kParamInfo[type].name;
    KnownName& slot = table[slotOf(name.front(), name.back(), name.size())];
    if (slot.type != ParameterTypes::UNKNOWN) {
      return NameTable{};  // a collision, which everyTypeHasASlot reports
    }
    NameWords words = knownNameWords(name);
    slot.letters = {letterMask(words.head), letterMask(words.tail)};
    slot.lowered = {words.head | slot.letters.head, words.tail | slot.letters.tail};
    slot.length = name.size();
    slot.type = static_cast<int8_t>(type);
  }
  return table;
}

constexpr bool everyTypeHasAName() {
  for (const ParamInfo& info : kParamInfo) {
    if (info.name.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(everyTypeHasAName(), "kParamInfo needs an entry for every ParameterTypes::Type");

constexpr int longestName() {
  size_t longest = 0;
  for (const ParamInfo& info : kParamInfo) {
    longest = info.name.size() > longest ? info.name.size() : longest;
  }
  return static_cast<int>(longest);
}

static_assert(longestName() <= 16, "a name must fit in its head and tail words");

constexpr NameTable kNameTable = buildNameTable();

constexpr bool everyTypeHasASlot() {
  int filled = 0;
  for (const KnownName& slot : kNameTable) {
    filled += slot.type != ParameterTypes::UNKNOWN ? 1 : 0;
  }
  return filled == ParameterTypes::MAX_PARAMETER;
}
static_assert(everyTypeHasASlot(), "two names share a slot: choose another multiplier in slotOf");

constexpr std::array<ParameterTypes::Kind, ParameterTypes::MAX_PARAMETER> buildKinds() {
  std::array<ParameterTypes::Kind, ParameterTypes::MAX_PARAMETER> kinds{};
  for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
    kinds[type] = kParamInfo[type].kind;
  }
  return kinds;
}

const Data* paramNames() {
  static const auto* names = [] {
    auto* result = new Data[ParameterTypes::MAX_PARAMETER];
    for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
      // Owned copies: c_str() on a shared Data would write to this table.
      result[type] = Data(kParamInfo[type].name.data(),
                          static_cast<Data::size_type>(kParamInfo[type].name.size()));
    }
    return result;
  }();
  return names;
}

}  // namespace

const std::array<ParameterTypes::Kind, ParameterTypes::MAX_PARAMETER> ParameterTypes::sKinds =
    buildKinds();

ParameterTypes::Type ParameterTypes::getType(const char* name, int length) {
  if (length <= 0 || length > longestName()) {
    return UNKNOWN;
  }
  auto size = static_cast<size_t>(length);
  const KnownName& candidate = kNameTable[slotOf(name[0], name[size - 1], size)];
  if (candidate.length != size) {
    return UNKNOWN;  // also every empty slot
  }
  NameWords words = receivedNameWords(name, size);
  bool same = (words.head | candidate.letters.head) == candidate.lowered.head &&
              (words.tail | candidate.letters.tail) == candidate.lowered.tail;
  return same ? static_cast<Type>(candidate.type) : UNKNOWN;
}

const Data& ParameterTypes::getName(int type) {
  return (type >= 0 && type < MAX_PARAMETER) ? paramNames()[type] : Data::Empty;
}

}  // namespace resip
