/*
 * Splits a multipart body into its parts and prints them back. parse walks from delimiter line to
 * delimiter line and hands the bytes between two of them to parsePart, which reads the part's
 * headers and has the contents factory build a body for its type. Text before the first delimiter
 * and after the closing one is dropped. encodeParsed writes the same layout; both directions take
 * the boundary from the Content-Type parameter.
 */
#include "stack/MultipartMixedContents.hxx"

#include <cstring>
#include <ostream>

#include "rutil/Random.hxx"
#include "stack/ContentsFactory.hxx"

namespace resip {

namespace {

// The next delimiter line "--boundary" at a line start, or null.
const char* findDelimiter(const char* p, const char* end, const Data& dashBoundary) {
  // Jumps from one '-' to the next with memchr; the loop ends once too few bytes are left to hold
  // a delimiter.
  while (static_cast<size_t>(end - p) >= dashBoundary.size()) {
    const void* hit = memchr(p, '-', static_cast<size_t>(end - p));
    if (hit == nullptr) {
      return nullptr;
    }
    const char* at = static_cast<const char*>(hit);
    bool lineStart = at == p || at[-1] == '\n';
    if (lineStart && static_cast<size_t>(end - at) >= dashBoundary.size() &&
        memcmp(at, dashBoundary.data(), dashBoundary.size()) == 0) {
      return at;
    }
    p = at + 1;
  }
  return nullptr;
}

// The start of the line after p, or end when no line feed follows, never null.
const char* skipLine(const char* p, const char* end) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  return lf ? lf + 1 : end;
}

}  // namespace

MultipartMixedContents::MultipartMixedContents(const HeaderFieldValue& hfv, const Mime& type)
    : Contents(hfv, type) {}

MultipartMixedContents::MultipartMixedContents() : Contents(getStaticType()) {
  // parse refuses a multipart without a boundary and encodeParsed prints it, so a new one needs it
  // from the start.
  mType.param(p_boundary) = Random::getRandomHex(12);
}

MultipartMixedContents::MultipartMixedContents(const MultipartMixedContents& other)
    : Contents(other) {
  copyParts(other);
}

MultipartMixedContents& MultipartMixedContents::operator=(const MultipartMixedContents& other) {
  // In a self-assignment the clear below would destroy the parts about to be copied.
  if (this != &other) {
    Contents::operator=(other);
    mParts.clear();
    copyParts(other);
  }
  return *this;
}

// Appends clones, since a part has a single owner; assignment therefore clears the old parts
// first.
void MultipartMixedContents::copyParts(const MultipartMixedContents& other) {
  for (const auto& part : other.mParts) {
    mParts.push_back(part->clone());
  }
}

const Mime& MultipartMixedContents::getStaticType() {
  static const Mime type("multipart", "mixed");
  return type;
}

std::unique_ptr<Contents> MultipartMixedContents::clone() const {
  return std::make_unique<MultipartMixedContents>(*this);
}

MultipartMixedContents::Parts& MultipartMixedContents::parts() {
  checkParsedForWrite();
  return mParts;
}

const MultipartMixedContents::Parts& MultipartMixedContents::parts() const {
  checkParsed();
  return mParts;
}

void MultipartMixedContents::parse(ParseBuffer& pb) {
  mParts.clear();
  if (!mType.exists(p_boundary) || mType.param(p_boundary).empty()) {
    pb.fail(__FILE__, __LINE__, "multipart without boundary");
  }
  Data dashBoundary = "--" + mType.param(p_boundary);
  const char* end = pb.end();
  const char* delimiter = findDelimiter(pb.start(), end, dashBoundary);
  while (delimiter != nullptr) {
    const char* afterBoundary = delimiter + dashBoundary.size();
    if (end - afterBoundary >= 2 && afterBoundary[0] == '-' && afterBoundary[1] == '-') {
      pb.skipToEnd();
      return;  // close delimiter; an epilogue is ignored
    }
    const char* partStart = skipLine(afterBoundary, end);
    const char* next = findDelimiter(partStart, end, dashBoundary);
    if (next == nullptr) {
      pb.reset(partStart);
      pb.fail(__FILE__, __LINE__, "multipart without close delimiter");
    }
    // The CRLF before a delimiter belongs to the delimiter.
    const char* partEnd = next;
    // Takes off one line break at most, CRLF or a bare LF, so a body that itself ends in CRLF
    // keeps its own. The bounds keep an empty part from reaching back into the delimiter line
    // before it.
    if (partEnd > partStart && partEnd[-1] == '\n') {
      --partEnd;
    }
    if (partEnd > partStart && partEnd[-1] == '\r') {
      --partEnd;
    }
    parsePart(partStart, partEnd);
    delimiter = next;
  }
  pb.fail(__FILE__, __LINE__, "multipart without delimiter");
}

void MultipartMixedContents::parsePart(const char* start, const char* end) {
  Mime type("text", "plain");  // RFC 2046 section 5.1: the default part type
  std::vector<std::pair<Data, Data>> headers;
  const char* p = start;
  while (p < end && *p != '\r' && *p != '\n') {
    const char* lineEnd = skipLine(p, end);
    const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(lineEnd - p)));
    if (colon == nullptr) {
      ParseBuffer pb(p, static_cast<size_t>(lineEnd - p), "multipart");
      pb.fail(__FILE__, __LINE__, "part header without colon");
    }
    Data name(p, static_cast<Data::size_type>(colon - p));
    Data value(colon + 1, static_cast<Data::size_type>(lineEnd - colon - 1));
    name.trim();
    value.trim();
    if (isEqualNoCase(name, "Content-Type")) {
      type = Mime(HeaderFieldValue(value.data(), value.size()), Headers::ContentType);
      type.checkParsed();
      type = Mime(type);  // own the text before value goes away
    } else {
      // Content-Type is not kept here: encodeParsed prints it from the part's type and would
      // otherwise print it twice.
      headers.emplace_back(name, value);
    }
    p = lineEnd;
  }
  // Skips the blank line that ends the headers. A part that begins with it has no headers and
  // stays text/plain; one that ends without it gets an empty body.
  p = skipLine(p, end);
  if (p > end) {
    p = end;
  }
  auto part =
      ContentsFactoryBase::create(HeaderFieldValue(p, static_cast<uint32_t>(end - p)), type);
  for (const auto& header : headers) {
    part->setPartHeader(header.first, header.second);
  }
  mParts.push_back(std::move(part));
}

std::ostream& MultipartMixedContents::encodeParsed(std::ostream& str) const {
  const Data& boundary = mType.param(p_boundary);
  for (const auto& part : mParts) {
    str << "--" << boundary << "\r\nContent-Type: " << part->getType().toData() << "\r\n";
    for (const auto& header : part->getPartHeaders()) {
      str << header.first << ": " << header.second << "\r\n";
    }
    str << "\r\n";
    part->encode(str);
    // This line break belongs to the delimiter that follows, and parse takes it off again.
    str << "\r\n";
  }
  return str << "--" << boundary << "--\r\n";
}

}  // namespace resip
