#include "stack/NameAddr.hxx"

#include <cstring>
#include <ostream>

namespace resip {

namespace {

// Only called when the text holds a backslash.
Data unescapeQuoted(const Data& text) {
  Data out;
  for (Data::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

void encodeQuoted(Data& out, const Data& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
}

// A '<' outside a quoted string before the end, or null.
const char* findOpenBracket(const char* p, const char* end) {
  bool quoted = false;
  for (; p < end; ++p) {
    if (quoted && *p == '\\') {
      ++p;
    } else if (*p == '"') {
      quoted = !quoted;
    } else if (!quoted && *p == '<') {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

NameAddr::NameAddr(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool), mUri(pool) {}

NameAddr::NameAddr(Pool* pool) : ParserCategory(pool), mUri(pool) {}

NameAddr::NameAddr(const Data& text) : ParserCategory(nullptr) {
  setOwnedText(text);
  checkParsed();
}

NameAddr::NameAddr(const Uri& uri) : ParserCategory(nullptr), mUri(uri) {}

Uri& NameAddr::uri() {
  checkParsedForWrite();
  return mUri;
}
const Uri& NameAddr::uri() const {
  checkParsed();
  return mUri;
}
Data& NameAddr::displayName() {
  checkParsedForWrite();
  return mDisplayName;
}
const Data& NameAddr::displayName() const {
  checkParsed();
  return mDisplayName;
}
bool NameAddr::isAllContacts() const {
  checkParsed();
  return mAllContacts;
}
void NameAddr::setAllContacts() {
  checkParsedForWrite();
  mAllContacts = true;
}

void NameAddr::parseDisplayName(ParseBuffer& pb) {
  if (*pb.position() == '"') {
    pb.skipChar();
    const char* start = pb.position();
    pb.skipToEndQuote();
    pb.data(mDisplayName, start);
    if (mDisplayName.find('\\') != Data::npos) {
      mDisplayName = unescapeQuoted(mDisplayName);
      noteOwnMemory();
    }
    pb.skipChar('"');
    pb.skipLWS();
    return;
  }
  const char* start = pb.position();
  pb.skipToChar('<');
  pb.skipBackWhitespace();
  pb.data(mDisplayName, start);
  pb.skipLWS();
}

// "name" <uri>, the usual form with a display name: the quoted name is read
// in one pass, and no search for the bracket is needed. Returns false, with
// the cursor back at the quote, when the name is not closed or no '<'
// follows it; the general parse then decides.
bool NameAddr::parseQuotedNameBeforeBracket(ParseBuffer& pb) {
  const char* quote = pb.position();
  bool escaped = false;
  const char* close = ParseBuffer::findClosingQuote(quote + 1, pb.end(), &escaped);
  if (close == nullptr) {
    return false;
  }
  const char* afterName = close + 1;
  // The usual single blank before the bracket, without the general LWS walk.
  if (afterName < pb.end() && *afterName == ' ') {
    ++afterName;
  }
  pb.reset(afterName);
  pb.skipLWS();
  if (pb.eof() || *pb.position() != '<') {
    pb.reset(quote);
    return false;
  }
  mDisplayName.setBuf(Data::Share, quote + 1, static_cast<Data::size_type>(close - quote - 1));
  if (escaped) {
    mDisplayName = unescapeQuoted(mDisplayName);
    noteOwnMemory();
  }
  return true;
}

// Name <uri> with an unquoted name: with no quote before it, the first '<'
// is the bracket, and the name is what comes before it less the blanks.
// Returns false, the cursor unmoved, for anything else (a quote, no
// bracket, nothing but blanks, a line break before the bracket); the
// general parse then decides.
bool NameAddr::parseTokenNameBeforeBracket(ParseBuffer& pb) {
  const char* start = pb.position();
  const auto* bracket =
      static_cast<const char*>(memchr(start, '<', static_cast<size_t>(pb.end() - start)));
  if (bracket == nullptr || memchr(start, '"', static_cast<size_t>(bracket - start)) != nullptr) {
    return false;
  }
  const char* nameEnd = bracket;
  while (nameEnd > start && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) {
    --nameEnd;
  }
  if (nameEnd == start || nameEnd[-1] == '\r' || nameEnd[-1] == '\n') {
    return false;
  }
  mDisplayName.setBuf(Data::Share, start, static_cast<Data::size_type>(nameEnd - start));
  pb.reset(bracket);
  return true;
}

void NameAddr::parseBracketedUri(ParseBuffer& pb) {
  pb.skipChar('<');
  const char* start = pb.position();
  pb.skipToChar('>');
  pb.assertNotEof();
  mUri.parseFrom(start, pb.position());
  pb.skipChar('>');
}

void NameAddr::parse(ParseBuffer& pb) {
  mDisplayName.clear();
  mAllContacts = false;
  pb.skipLWS();
  pb.assertNotEof();
  if (*pb.position() == '*') {
    pb.skipChar();
    mAllContacts = true;
    parseParameters(pb);
    return;
  }
  char first = *pb.position();
  if (first == '<' || (first == '"' && parseQuotedNameBeforeBracket(pb)) ||
      (first != '"' && parseTokenNameBeforeBracket(pb))) {
    parseBracketedUri(pb);
  } else if (findOpenBracket(pb.position(), pb.end()) != nullptr) {
    parseDisplayName(pb);
    parseBracketedUri(pb);
  } else {
    // addr-spec: no URI parameters, so ';' starts the header's parameters.
    const char* start = pb.position();
    pb.skipToOneOf(kBlankOrSemicolon);
    mUri.parseFrom(start, pb.position());
  }
  parseParameters(pb);
}

void NameAddr::encodeParsed(Data& out) const {
  if (mAllContacts) {
    out += '*';
  } else {
    if (!mDisplayName.empty()) {
      encodeQuoted(out, mDisplayName);
      out += ' ';
    }
    out += '<';
    mUri.encode(out);
    out += '>';
  }
  encodeParameters(out);
}

std::ostream& operator<<(std::ostream& os, const NameAddr& nameAddr) {
  return os << nameAddr.toData();
}

}  // namespace resip
