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

// Names are looked up in an open-addressed table keyed by length, first and
// last letter, which tell the known names apart almost always: a lookup costs
// one hash and, for a known name, one comparison.
constexpr uint32_t nameKey(char first, char last, size_t length) {
  return static_cast<uint8_t>(asciiLower(first)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(asciiLower(last))) << 8) |
         (static_cast<uint32_t>(length) << 16);
}

constexpr size_t kSlotBits = 7;
constexpr size_t kSlotCount = size_t{1} << kSlotBits;
static_assert(kSlotCount >= 2 * ParameterTypes::MAX_PARAMETER, "keep the table at most half full");

constexpr size_t slotOf(uint32_t key) {
  return (key * 2654435761u) >> (32 - kSlotBits);
}

struct Slot {
  uint32_t key = 0;
  int8_t type = ParameterTypes::UNKNOWN;
};

using NameTable = std::array<Slot, kSlotCount>;

constexpr NameTable buildNameTable() {
  NameTable table{};
  for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
    std::string_view name = kParamInfo[type].name;
    uint32_t key = nameKey(name.front(), name.back(), name.size());
    size_t slot = slotOf(key);
    while (table[slot].type != ParameterTypes::UNKNOWN) {
      slot = (slot + 1) % kSlotCount;
    }
    table[slot].key = key;
    table[slot].type = static_cast<int8_t>(type);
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

constexpr NameTable kNameTable = buildNameTable();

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
  uint32_t key = nameKey(name[0], name[length - 1], static_cast<size_t>(length));
  for (size_t slot = slotOf(key); kNameTable[slot].type != UNKNOWN;
       slot = (slot + 1) % kSlotCount) {
    const Slot& candidate = kNameTable[slot];
    if (candidate.key == key && equalIgnoringAsciiCase(kParamInfo[candidate.type].name.data(), name,
                                                       static_cast<size_t>(length))) {
      return static_cast<Type>(candidate.type);
    }
  }
  return UNKNOWN;
}

const Data& ParameterTypes::getName(int type) {
  return (type >= 0 && type < MAX_PARAMETER) ? paramNames()[type] : Data::Empty;
}

}  // namespace resip
