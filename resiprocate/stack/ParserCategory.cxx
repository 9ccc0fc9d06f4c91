#include "stack/ParserCategory.hxx"

#include <cstring>

#include "rutil/Logger.hxx"

namespace resip {

namespace {

// Every terminator a caller passes (',', '?', blanks) is in both sets.
constexpr ParseBuffer::CharSet kNameEnd(" \t\r\n=;,?>");
constexpr ParseBuffer::CharSet kValueEnd(" \t\r\n;,?>");

void parseNumericValue(Parameter& parameter, const Data& text, const Data& context) {
  ParseBuffer pb(text.data(), text.size(), Data::Share, context);
  if (parameter.getKind() == ParameterTypes::QValueKind) {
    parameter.number() = static_cast<uint32_t>(pb.qVal());
  } else {
    parameter.number() = pb.uInt32();
  }
  pb.assertEof();
}

// Room reserved up front for the parameters of one value: an upper bound
// from counting separators, capped so that a line full of separators cannot
// claim pool memory many times its own size.
constexpr size_t kMaxReservedParameters = 16;

size_t countSeparators(const char* p, const char* end, char separator) {
  size_t count = 0;
  while (count < kMaxReservedParameters &&
         (p = static_cast<const char*>(memchr(p, separator, static_cast<size_t>(end - p)))) !=
             nullptr) {
    ++count;
    ++p;
  }
  return count;
}

}  // namespace

ParserCategory::ParserCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : mPool(pool ? pool : std::pmr::get_default_resource()),
      mHeaderField(hfv),
      mHeaderType(type),
      mParameters(mPool),
      mIsParsed(false) {}

ParserCategory::ParserCategory(Pool* pool)
    : mPool(pool ? pool : std::pmr::get_default_resource()),
      mHeaderType(Headers::UNKNOWN),
      mParameters(mPool),
      mIsParsed(true),
      mIsDirty(true) {}

ParserCategory::ParserCategory(const ParserCategory& other)
    : mPool(std::pmr::get_default_resource()),
      mHeaderType(other.mHeaderType),
      mParameters(other.mParameters, mPool),
      mIsParsed(other.mIsParsed),
      mIsDirty(other.mIsDirty) {
  copyTextFrom(other);
}

ParserCategory& ParserCategory::operator=(const ParserCategory& other) {
  if (this != &other) {
    mHeaderType = other.mHeaderType;
    mParameters = other.mParameters;
    mIsParsed = other.mIsParsed;
    mIsDirty = other.mIsDirty;
    copyTextFrom(other);
  }
  return *this;
}

void ParserCategory::copyTextFrom(const ParserCategory& other) {
  // The source's text may belong to another message: keep our own copy.
  if (!other.mIsParsed || !other.mIsDirty) {
    Data copy(other.mHeaderField.getBuffer(), other.mHeaderField.getLength());
    mOwnedText = std::move(copy);
    mHeaderField = HeaderFieldValue(mOwnedText.data(), mOwnedText.size());
  } else {
    mOwnedText.clear();
    mHeaderField = HeaderFieldValue();
  }
}

void ParserCategory::setOwnedText(const Data& text) {
  mOwnedText = text;
  mOwnedText.own();
  mHeaderField = HeaderFieldValue(mOwnedText.data(), mOwnedText.size());
  mIsParsed = false;
  mIsDirty = false;
}

void ParserCategory::parseFrom(const char* start, const char* end) {
  mOwnedText.clear();
  mHeaderField = HeaderFieldValue(start, static_cast<uint32_t>(end - start));
  mIsParsed = false;
  mIsDirty = false;
  runParse();
}

void ParserCategory::runParse() {
  mParameters.clear();
  mIsParsed = true;
  try {
    ParseBuffer pb(mHeaderField.getBuffer(), mHeaderField.getLength(), Data::Share,
                   Headers::getHeaderName(mHeaderType));
    parse(pb);
  } catch (...) {
    // Every later access fails the same way instead of seeing half a value.
    mIsParsed = false;
    throw;
  }
}

void ParserCategory::checkParsed() const {
  if (!mIsParsed) {
    const_cast<ParserCategory*>(this)->runParse();
  }
}

void ParserCategory::checkParsedForWrite() {
  checkParsed();
  mIsDirty = true;
}

void ParserCategory::encode(Data& out) const {
  if (!mIsParsed || !mIsDirty) {
    mHeaderField.encode(out);
  } else {
    encodeParsed(out);
  }
}

Data ParserCategory::toData() const {
  Data out;
  encode(out);
  return out;
}

void ParserCategory::fail(const char* file, int line, const Data& detail) const {
  throw ParseException(detail, Headers::getHeaderName(mHeaderType), file, line);
}

void ParserCategory::parseParameters(ParseBuffer& pb, const char* terminators) {
  for (;;) {
    pb.skipLWS();
    if (pb.eof()) {
      return;
    }
    // ';' first: it is what nearly always follows, and no caller ends on it.
    if (*pb.position() != ';') {
      if (ParseBuffer::oneOf(*pb.position(), terminators)) {
        return;
      }
      pb.skipChar(';');
    }
    if (mParameters.capacity() == 0) {
      // One allocation sized for the parameters that follow, instead of a
      // growth series left behind in the pool.
      mParameters.reserve(countSeparators(pb.position(), pb.end(), ';'));
    }
    pb.skipChar();
    pb.skipLWS();
    parseOneParameter(pb);
  }
}

void ParserCategory::parseCommaParameters(ParseBuffer& pb) {
  // A challenge or credentials carry about ten parameters: one allocation
  // for all of them instead of a doubling series left behind in the pool.
  mParameters.reserve(mParameters.size() + 1 + countSeparators(pb.position(), pb.end(), ','));
  for (;;) {
    pb.skipLWS();
    while (!pb.eof() && *pb.position() == ',') {
      pb.skipChar();
      pb.skipLWS();
    }
    if (pb.eof()) {
      return;
    }
    parseOneParameter(pb);
    pb.skipLWS();
    if (!pb.eof()) {
      pb.skipChar(',');
    }
  }
}

void ParserCategory::parseOneParameter(ParseBuffer& pb) {
  const char* start = pb.position();
  pb.skipToOneOf(kNameEnd);
  const auto nameLength = static_cast<Data::size_type>(pb.position() - start);
  if (nameLength == 0) {
    pb.fail(__FILE__, __LINE__, "empty parameter name");
  }
  // Built in place; a failure below fails the whole value, whose next parse
  // starts from an empty list.
  ParameterTypes::Type type = ParameterTypes::getType(start, static_cast<int>(nameLength));
  Parameter& parameter = mParameters.emplace_back(type, start, nameLength);
  ParameterTypes::Kind kind = ParameterTypes::getKind(type);
  pb.skipLWS();
  if (pb.eof() || *pb.position() != '=') {
    if (kind == ParameterTypes::UInt32Kind || kind == ParameterTypes::QValueKind) {
      pb.fail(__FILE__, __LINE__, "parameter needs a value");
    }
    return;
  }
  pb.skipChar();
  pb.skipLWS();
  Data& value = parameter.value();
  if (!pb.eof() && *pb.position() == '"') {
    pb.skipChar();
    start = pb.position();
    pb.skipToEndQuote();
    pb.data(value, start);
    pb.skipChar('"');
    parameter.setQuoted(true);
  } else {
    start = pb.position();
    pb.skipToOneOf(kValueEnd);
    pb.data(value, start);
  }
  parameter.setHasValue(true);
  switch (kind) {
    case ParameterTypes::UInt32Kind:
    case ParameterTypes::QValueKind:
    case ParameterTypes::RportKind:
      parseNumericValue(parameter, value, pb.getContext());
      break;
    default:
      break;
  }
}

void ParserCategory::encodeParameters(Data& out, char separator, bool blankAfter) const {
  bool first = true;
  for (const Parameter& parameter : mParameters) {
    if (!parameter.isEncodable()) {
      WarningLog(<< "Discarding unsafe parameter "
                 << parameter.getName().substr(0, 64).charEncoded());
      continue;
    }
    if (separator == ';' || !first) {
      out += separator;
      if (blankAfter) {
        out += ' ';
      }
    }
    parameter.encode(out);
    first = false;
  }
}

Parameter* ParserCategory::findParameter(ParameterTypes::Type type) {
  for (Parameter& parameter : mParameters) {
    if (parameter.getType() == type) {
      return &parameter;
    }
  }
  return nullptr;
}

const Parameter* ParserCategory::findParameter(ParameterTypes::Type type) const {
  return const_cast<ParserCategory*>(this)->findParameter(type);
}

Parameter* ParserCategory::findParameter(const Data& name) {
  ParameterTypes::Type type = ParameterTypes::getType(name.data(), static_cast<int>(name.size()));
  if (type != ParameterTypes::UNKNOWN) {
    return findParameter(type);
  }
  for (Parameter& parameter : mParameters) {
    if (parameter.getType() == ParameterTypes::UNKNOWN &&
        isEqualNoCase(parameter.getName(), name)) {
      return &parameter;
    }
  }
  return nullptr;
}

const Parameter* ParserCategory::findParameter(const Data& name) const {
  return const_cast<ParserCategory*>(this)->findParameter(name);
}

Parameter& ParserCategory::addParameter(ParameterTypes::Type type, const Data& name) {
  mParameters.emplace_back(type, name);
  return mParameters.back();
}

Data& ParserCategory::param(const ExtensionParameter& extension) {
  checkParsedForWrite();
  Parameter* found = findParameter(extension.getName());
  if (found == nullptr) {
    found = &addParameter(ParameterTypes::getType(extension.getName().data(),
                                                  static_cast<int>(extension.getName().size())),
                          extension.getName());
  }
  found->setHasValue(true);
  return found->value();
}

const Data& ParserCategory::param(const ExtensionParameter& extension) const {
  checkParsed();
  const Parameter* found = findParameter(extension.getName());
  if (found == nullptr) {
    fail(__FILE__, __LINE__, "Missing parameter " + extension.getName());
  }
  return found->value();
}

bool ParserCategory::exists(const ParamBase& descriptor) const {
  checkParsed();
  return findParameter(descriptor.getTypeNum()) != nullptr;
}

bool ParserCategory::exists(const ExtensionParameter& extension) const {
  checkParsed();
  return findParameter(extension.getName()) != nullptr;
}

void ParserCategory::remove(const ParamBase& descriptor) {
  checkParsedForWrite();
  for (auto it = mParameters.begin(); it != mParameters.end();) {
    it = it->getType() == descriptor.getTypeNum() ? mParameters.erase(it) : it + 1;
  }
}

void ParserCategory::remove(const ExtensionParameter& extension) {
  checkParsedForWrite();
  ParameterTypes::Type type = ParameterTypes::getType(extension.getName().data(),
                                                      static_cast<int>(extension.getName().size()));
  for (auto it = mParameters.begin(); it != mParameters.end();) {
    bool match = type != ParameterTypes::UNKNOWN
                     ? it->getType() == type
                     : it->getType() == ParameterTypes::UNKNOWN &&
                           isEqualNoCase(it->getName(), extension.getName());
    it = match ? mParameters.erase(it) : it + 1;
  }
}

void ParserCategory::clearUnknownParameters() {
  checkParsedForWrite();
  for (auto it = mParameters.begin(); it != mParameters.end();) {
    it = it->getType() == ParameterTypes::UNKNOWN ? mParameters.erase(it) : it + 1;
  }
}

const ParserCategory::Parameters& ParserCategory::getParameters() const {
  checkParsed();
  return mParameters;
}

}  // namespace resip
