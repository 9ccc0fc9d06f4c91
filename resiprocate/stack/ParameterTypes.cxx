#include "stack/ParameterTypes.hxx"

#include <array>
#include <cstring>
#include <vector>

namespace resip {

namespace {

struct ParamInfo {
  const char* name;
  ParameterTypes::Kind kind;
};

using P = ParameterTypes;

const ParamInfo kParamInfo[ParameterTypes::MAX_PARAMETER] = {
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

inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

const Data* paramNames() {
  static const auto* names = [] {
    auto* result = new Data[ParameterTypes::MAX_PARAMETER];
    for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
      // Owned copies: c_str() on a shared Data would write to this table.
      result[type] = Data(kParamInfo[type].name);
    }
    return result;
  }();
  return names;
}

// Candidate types by the first letter of their name, built once.
const std::array<std::vector<int>, 256>& typesByFirstChar() {
  static const auto* table = [] {
    auto* result = new std::array<std::vector<int>, 256>();
    for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
      (*result)[static_cast<unsigned char>(kParamInfo[type].name[0])].push_back(type);
    }
    return result;
  }();
  return *table;
}

}  // namespace

ParameterTypes::Type ParameterTypes::getType(const char* name, int length) {
  if (length <= 0) {
    return UNKNOWN;
  }
  const Data* names = paramNames();
  for (int type : typesByFirstChar()[static_cast<unsigned char>(lower(name[0]))]) {
    const Data& candidate = names[type];
    if (static_cast<int>(candidate.size()) != length) {
      continue;
    }
    // Names come in lower case nearly always: one compare settles those.
    if (memcmp(name + 1, candidate.data() + 1, static_cast<size_t>(length - 1)) == 0) {
      return static_cast<Type>(type);
    }
    int i = 1;
    while (i < length && lower(name[i]) == candidate[static_cast<Data::size_type>(i)]) {
      ++i;
    }
    if (i == length) {
      return static_cast<Type>(type);
    }
  }
  return UNKNOWN;
}

const Data& ParameterTypes::getName(int type) {
  return (type >= 0 && type < MAX_PARAMETER) ? paramNames()[type] : Data::Empty;
}

ParameterTypes::Kind ParameterTypes::getKind(int type) {
  return (type >= 0 && type < MAX_PARAMETER) ? kParamInfo[type].kind : DataKind;
}

}  // namespace resip
