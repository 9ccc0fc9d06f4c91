#include "stack/ParserCategory.hxx"

#include <cstring>

#include "rutil/Logger.hxx"

namespace resip {

namespace {

// Every terminator a caller passes (',', '?', blanks) is in both sets.
constexpr auto kNameEnd = kBlankChars.with("=;,?>");
constexpr auto kValueEnd = kBlankChars.with(";,?>");
constexpr size_t kUsualCommaParameters = 12;

// A numeric value (expires, ttl, rport, q) of the given kind.
uint32_t parseNumber(ParameterTypes::Kind kind, const Data& value, const Data& context) {
  ParseBuffer pb(value.data(), value.size(), Data::Share, context);
  uint32_t number =
      kind == ParameterTypes::QValueKind ? static_cast<uint32_t>(pb.qVal()) : pb.uInt32();
  pb.assertEof();
  return number;
}

// p, or past the linear white space at p; a folded line takes ParseBuffer's
// walk.
const char* skipLws(ParseBuffer& pb, const char* p) {
  if (p == pb.end() || !kBlankChars.contains(*p)) {
    return p;
  }
  pb.reset(p);
  return pb.skipLWS();
}

// The value at p, a quoted string or a token, into parameter; returns the
// position after it.
const char* readValue(ParseBuffer& pb, const char* p, Parameter& parameter) {
  const char* value = p;
  if (p != pb.end() && *p == '"') {
    ++value;
    pb.reset(value);
    p = pb.skipToEndQuote();
    parameter.setQuoted(true);
  } else {
    p = kValueEnd.findMember(p, pb.end());
  }
  parameter.value().setBuf(Data::Share, value, static_cast<Data::size_type>(p - value));
  parameter.setHasValue(true);
  ParameterTypes::Kind kind = parameter.getKind();
  if (kind == ParameterTypes::UInt32Kind || kind == ParameterTypes::QValueKind ||
      kind == ParameterTypes::RportKind) {
    parameter.number() = parseNumber(kind, parameter.value(), pb.getContext());
  }
  return parameter.isQuoted() ? p + 1 : p;
}

// name [= value], where value is a token or a quoted string, added to list.
// The walk keeps its own cursor and hands it back to pb at the end (or before
// a failure, so that the error points where the parameter went wrong). A
// failure leaves the parameter half read: the whole value fails, and its
// next parse starts from an empty list.
void readParameter(ParseBuffer& pb, ParserCategory::Parameters& list) {
  const char* name = pb.position();
  const char* p = kNameEnd.findMember(name, pb.end());
  const auto nameLength = static_cast<Data::size_type>(p - name);
  if (nameLength == 0) {
    pb.fail(__FILE__, __LINE__, "empty parameter name");
  }
  ParameterTypes::Type type = ParameterTypes::getType(name, static_cast<int>(nameLength));
  Parameter& parameter = list.emplace_back(type, name, nameLength);
  p = skipLws(pb, p);
  if (p == pb.end() || *p != '=') {
    pb.reset(p);
    ParameterTypes::Kind kind = parameter.getKind();
    if (kind == ParameterTypes::UInt32Kind || kind == ParameterTypes::QValueKind) {
      pb.fail(__FILE__, __LINE__, "parameter needs a value");
    }
    return;
  }
  pb.reset(readValue(pb, skipLws(pb, p + 1), parameter));
}

}  // namespace

ParserCategory::ParserCategory(const ParserCategory& other)
    : mPool(HeapResource::get()),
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
    keepOwnedText(other.mHeaderField.getBuffer(), other.mHeaderField.getLength());
  } else {
    dropOwnedText();
    mHeaderField = HeaderFieldValue();
  }
}

void ParserCategory::keepOwnedText(const char* text, size_t length) {
  // Allocated before the old text goes: text may lie inside it.
  auto* copy = static_cast<char*>(mPool->allocate(length + 1, 1));
  memcpy(copy, text, length);
  copy[length] = 0;
  dropOwnedText();
  mOwnedText = copy;
  mOwnedLength = length + 1;
  mHeaderField = HeaderFieldValue(copy, static_cast<uint32_t>(length));
}

void ParserCategory::setOwnedText(const Data& text) {
  keepOwnedText(text.data(), text.size());
  mIsParsed = false;
  mIsDirty = false;
}

void ParserCategory::parseFrom(const char* start, const char* end) {
  dropOwnedText();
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

void ParserCategory::parseParameterList(ParseBuffer& pb, const char* terminators) {
  // Header and URI values carry one or two parameters: each is stored as it
  // is read, in room for two.
  if (mParameters.capacity() == 0) {
    mParameters.reserve(2);
  }
  for (;;) {
    pb.skipLWS();
    if (pb.eof()) {
      break;
    }
    // ';' first: it is what nearly always follows, and no caller ends on it.
    if (*pb.position() != ';') {
      if (ParseBuffer::oneOf(*pb.position(), terminators)) {
        break;
      }
      pb.skipChar(';');
    }
    pb.skipChar();
    pb.skipLWS();
    readParameter(pb, mParameters);
  }
}

void ParserCategory::parseWordAndParameters(ParseBuffer& pb, Data& word, const char* emptyWord) {
  pb.skipLWS();
  const char* start = pb.position();
  pb.skipToOneOf(kBlankOrSemicolon);
  pb.data(word, start);
  if (word.empty()) {
    pb.fail(__FILE__, __LINE__, emptyWord);
  }
  parseParameters(pb);
}

void ParserCategory::parseCommaParameters(ParseBuffer& pb) {
  // Credentials and challenges carry about ten parameters: room for the usual
  // set is taken at once rather than by a growth series left in the pool.
  if (!pb.eof()) {
    mParameters.reserve(kUsualCommaParameters);
  }
  for (;;) {
    pb.skipLWS();
    while (!pb.eof() && *pb.position() == ',') {
      pb.skipChar();
      pb.skipLWS();
    }
    if (pb.eof()) {
      break;
    }
    readParameter(pb, mParameters);
    pb.skipLWS();
    if (!pb.eof()) {
      pb.skipChar(',');
      // The usual single blank after the comma, without the general LWS walk.
      if (!pb.eof() && *pb.position() == ' ') {
        pb.skipChar();
      }
    }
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
