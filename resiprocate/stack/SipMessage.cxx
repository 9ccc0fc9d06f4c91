#include "stack/SipMessage.hxx"

#include <cstring>
#include <ostream>

#include "rutil/Logger.hxx"
#include "stack/ContentsFactory.hxx"

namespace resip {

namespace {

// End of the line starting at p (the position of its LF), or null.
const char* findLineEnd(const char* p, const char* end) {
  return static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
}

// Without the CR of a CRLF line end.
const char* trimLineEnd(const char* start, const char* lf) {
  return (lf > start && lf[-1] == '\r') ? lf - 1 : lf;
}

// The first c from p on, or end.
const char* findChar(const char* p, const char* end, char c) {
  const void* hit = memchr(p, c, static_cast<size_t>(end - p));
  return hit != nullptr ? static_cast<const char*>(hit) : end;
}

// What can end a list item or hide a comma.
constexpr ParseBuffer::CharSet kListSpecials(",\"<");

// The next comma that separates values: outside quoted strings and angle
// brackets. A URI in brackets holds no quote (RFC 3986), so its closing
// bracket is found in one step.
const char* findValueComma(const char* p, const char* end) {
  while ((p = kListSpecials.findMember(p, end)) < end) {
    if (*p == ',') {
      return p;
    }
    if (*p == '"') {
      const char* close = ParseBuffer::findClosingQuote(p + 1, end);
      p = close != nullptr ? close : end;
    } else {
      p = findChar(p + 1, end, '>');
    }
    if (p < end) {
      ++p;
    }
  }
  return end;
}

// Past blanks and line folds (CRLF or LF followed by a blank).
const char* skipFoldedLws(const char* p, const char* end) {
  while (p < end) {
    if (kSpaceChars.contains(*p)) {
      ++p;
    } else if (*p == '\r' || *p == '\n') {
      const char* q = *p == '\r' && p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
      if (q < end && kSpaceChars.contains(*q)) {
        p = q;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  return p;
}

// Nearly always one blank or none: only a line break needs the fold rules.
inline const char* skipLeadingLws(const char* p, const char* end) {
  while (p < end && kSpaceChars.contains(*p)) {
    ++p;
  }
  return p < end && (*p == '\r' || *p == '\n') ? skipFoldedLws(p, end) : p;
}

const char* trimTrailingLws(const char* start, const char* p) {
  while (p > start && (kSpaceChars.contains(p[-1]) || p[-1] == '\r' || p[-1] == '\n')) {
    --p;
  }
  return p;
}

// A changed start line (a reason phrase, a URI) must stay one line: line
// breaks and NULs in it become blanks.
void blankLineBreaks(Data& out, Data::size_type from) {
  // Nearly always there is nothing to blank; memchr says so fastest.
  const char* line = out.data() + from;
  size_t length = out.size() - from;
  if (memchr(line, '\r', length) == nullptr && memchr(line, '\n', length) == nullptr &&
      memchr(line, '\0', length) == nullptr) {
    return;
  }
  for (Data::size_type i = from; i < out.size(); ++i) {
    char c = out.data()[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      WarningLog(<< "Blanking a line break or NUL in the start line");
      out[i] = ' ';
    }
  }
}

// A literal's length is known here: no strlen on the way.
template <size_t N>
void appendLiteral(Data& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

HeaderFieldValue textBetween(const char* start, const char* end) {
  return HeaderFieldValue(start, static_cast<uint32_t>(end - start));
}

template <class T>
T* poolNew(std::pmr::memory_resource& pool, const HeaderFieldValue& hfv, Headers::Type type) {
  void* memory = pool.allocate(sizeof(T), alignof(T));
  return new (memory) T(hfv, type, &pool);
}

template <class T>
// Ends a value whose memory goes when pool is released: only a value that
// holds memory elsewhere needs its destructor.
void abandonToPool(std::pmr::memory_resource& pool, T* object) {
  if (object != nullptr && object->holdsMemoryBeyond(&pool)) {
    object->~T();
  }
}

}  // namespace

SipMessage::SipMessage() : mPool(nullptr, 0), mExtensions(&mPool), mOrder(&mPool) {}

SipMessage::SipMessage(const SipMessage& other) : SipMessage() {
  copyFrom(other);
}

SipMessage& SipMessage::operator=(const SipMessage& other) {
  if (this != &other) {
    TransactionMessage::operator=(other);
    releaseAll();
    copyFrom(other);
  }
  return *this;
}

// The members go with the message, the pool's memory with mPool: only the
// values that hold memory elsewhere need ending first.
SipMessage::~SipMessage() {
  abandonValuesToPool();
}

void SipMessage::abandonValuesToPool() {
  abandonToPool(mPool, mRequestLine);
  abandonToPool(mPool, mStatusLine);
  // mOrder lists every container made, so the other slots need no visit.
  for (int entry : mOrder) {
    if (entry >= 0) {
      mHeaders[entry]->abandonToPool();
    }
  }
  for (Extension& extension : mExtensions) {
    extension.values->abandonToPool();
  }
}

void SipMessage::releaseAll() {
  mContents.reset();
  abandonValuesToPool();
  // Containers and values live in the pool, released below.
  mRequestLine = nullptr;
  mStatusLine = nullptr;
  for (int entry : mOrder) {
    if (entry >= 0) {
      mHeaders[entry] = nullptr;
    }
  }
  // Fresh lists: the old ones' room goes with the pool.
  mExtensions = std::pmr::vector<Extension>(&mPool);
  mOrder = std::pmr::vector<int>(&mPool);
  mBody = HeaderFieldValue();
  mBuffer.setBuf(Data::Share, "", 0);  // its bytes go with the pool
  mRawValid = false;
  mTransactionId.clear();
  mEncodedAhead.clear();
  mPool.release();
}

// Text of the other message: what lies in its received buffer maps to the
// same place in the copy's, the rest is copied into the copy's pool.
class SipMessage::CopiedText final : public TextCopier {
 public:
  CopiedText(const SipMessage& from, SipMessage& to) : mFrom(from.mBuffer), mTo(to) {}
  HeaderFieldValue copy(const HeaderFieldValue& text) const override {
    const char* start = text.getBuffer();
    if (text.empty()) {
      return text;
    }
    if (start >= mFrom.data() && start + text.getLength() <= mFrom.data() + mFrom.size()) {
      return HeaderFieldValue(mTo.mBuffer.data() + (start - mFrom.data()), text.getLength());
    }
    auto* kept = static_cast<char*>(mTo.mPool.allocate(text.getLength(), 1));
    memcpy(kept, start, text.getLength());
    return HeaderFieldValue(kept, text.getLength());
  }
  Data copy(const Data& text) const {
    const HeaderFieldValue kept = copy(HeaderFieldValue(text.data(), text.size()));
    return Data(Data::Share, kept.getBuffer(), kept.getLength());
  }

 private:
  const Data& mFrom;
  SipMessage& mTo;
};

// A copy shares nothing with the original. It is built value by value, not
// parsed from the original's encoding: a message the application is still
// building (a Via the transport has yet to fill) need not encode as a
// message that parses.
void SipMessage::copyFrom(const SipMessage& other) {
  mSource = other.mSource;
  mReceivedTransportTuple = other.mReceivedTransportTuple;
  mDestination = other.mDestination;
  mArrivalMs = other.mArrivalMs;
  mIsExternal = other.mIsExternal;
  if (!other.mBuffer.empty()) {
    keepReceivedText(other.mBuffer);
  }
  const CopiedText text(other, *this);
  mRequestLine = copyStartLine(other.mRequestLine, text);
  mStatusLine = copyStartLine(other.mStatusLine, text);
  mOrder.reserve(other.mOrder.size());
  for (int entry : other.mOrder) {
    if (entry >= 0) {
      ensureContainer(static_cast<Headers::Type>(entry))
          .appendCopiesOf(*other.mHeaders[entry], text);
    } else {
      const Extension& extension = other.mExtensions[static_cast<size_t>(-entry - 1)];
      ensureExtension(text.copy(extension.name)).appendCopiesOf(*extension.values, text);
    }
  }
  mBody = text.copy(other.mBody);
  if (other.mContents != nullptr) {
    mContents = other.mContents->clone();
  }
  mRawValid = other.mRawValid;
}

template <class Line>
Line* SipMessage::copyStartLine(const Line* line, const TextCopier& text) {
  if (line == nullptr) {
    return nullptr;
  }
  if (line->isChanged()) {
    void* memory = mPool.allocate(sizeof(Line), alignof(Line));
    return new (memory) Line(*line);
  }
  return poolNew<Line>(mPool, text.copy(line->getHeaderField()), Headers::UNKNOWN);
}

std::unique_ptr<SipMessage> SipMessage::make(const Data& data, bool isExternal, Data* fault) {
  auto msg = std::make_unique<SipMessage>();
  msg->mIsExternal = isExternal;
  if (const char* why = msg->parse(data)) {
    if (fault != nullptr) {
      *fault = why;
    }
    return nullptr;
  }
  return msg;
}

const char* SipMessage::parse(const Data& data) {
  keepReceivedText(data);
  mOrder.reserve(24);
  const char* p = mBuffer.data();
  const char* end = p + mBuffer.size();
  // RFC 3261 section 7.5: CRLFs before the start line are ignored.
  while (p < end && (*p == '\r' || *p == '\n')) {
    ++p;
  }
  const char* messageStart = p;
  const char* lf = findLineEnd(p, end);
  if (lf == nullptr || !parseStartLine(p, trimLineEnd(p, lf))) {
    return end - p >= 4 && memcmp(p, "SIP/", 4) == 0 ? "Bad Status-Line" : "Bad Request-Line";
  }
  p = lf + 1;
  for (;;) {
    if (p >= end) {
      return "Missing empty line after the headers";
    }
    if (*p == '\n' || (*p == '\r' && p + 1 < end && p[1] == '\n')) {
      p += *p == '\n' ? 1 : 2;
      break;
    }
    // A header's logical line continues over folds (line end + blank).
    const char* lineEnd = findLineEnd(p, end);
    while (lineEnd != nullptr && lineEnd + 1 < end && kSpaceChars.contains(lineEnd[1])) {
      lineEnd = findLineEnd(lineEnd + 1, end);
    }
    if (lineEnd == nullptr) {
      return "Missing empty line after the headers";
    }
    if (!parseHeaderLine(p, lineEnd)) {
      return "Malformed header line";
    }
    p = lineEnd + 1;
  }
  if (const char* fault = frameBody(p, end)) {
    return fault;
  }
  // The message is what it encodes as: the CRLFs before it and the bytes
  // after its body (RFC 3261 sections 7.5 and 18.3) are not forwarded or
  // resent, where a stream peer would read them as the next message.
  const char* messageEnd = mBody.getBuffer() + mBody.getLength();
  mBuffer.setBuf(Data::Share, messageStart,
                 static_cast<Data::size_type>(messageEnd - messageStart));
  mRawValid = true;
  return nullptr;
}

// The text lives in the message's pool: one allocation less per message,
// and it goes when the pool is released.
void SipMessage::keepReceivedText(const Data& data) {
  mPool.expect(firstBlockFor(data.size()));
  auto* text = static_cast<char*>(mPool.allocate(data.size() + 1, 1));
  memcpy(text, data.data(), data.size());
  text[data.size()] = 0;
  mBuffer.setBuf(Data::Share, text, data.size());
}

bool SipMessage::parseStartLine(const char* start, const char* end) {
  HeaderFieldValue hfv(start, static_cast<uint32_t>(end - start));
  try {
    if (end - start >= 4 && memcmp(start, "SIP/", 4) == 0) {
      mStatusLine = poolNew<StatusLine>(mPool, hfv, Headers::UNKNOWN);
      mStatusLine->checkParsed();
    } else {
      mRequestLine = poolNew<RequestLine>(mPool, hfv, Headers::UNKNOWN);
      mRequestLine->checkParsed();
    }
  } catch (const BaseException& e) {
    DebugLog(<< "Unparsable start line: " << e);
    return false;
  }
  return true;
}

// Inlined into parse()'s loop: a call per header line costs more than most
// of the steps below.
[[gnu::always_inline]] inline bool SipMessage::parseHeaderLine(const char* start, const char* lf) {
  const char* end = trimLineEnd(start, lf);
  const char* colon =
      static_cast<const char*>(memchr(start, ':', static_cast<size_t>(end - start)));
  if (colon == nullptr) {
    return false;
  }
  const char* nameEnd = colon;
  while (nameEnd > start && kSpaceChars.contains(nameEnd[-1])) {
    --nameEnd;
  }
  const char* valueStart = skipLeadingLws(colon + 1, end);
  const char* valueEnd = trimTrailingLws(valueStart, end);
  // The received line keeps its CRLF, so that unchanged neighbours encode
  // as one piece; a bare LF is left out and written as CRLF.
  const char* lineEnd = end < lf ? lf + 1 : end;
  HeaderFieldValue line(start, static_cast<uint32_t>(lineEnd - start));
  // Known names are tokens; only others need the check.
  Headers::Type type = Headers::getType(start, static_cast<int>(nameEnd - start));
  if (type == Headers::UNKNOWN) {
    return addExtensionLine(start, nameEnd, valueStart, valueEnd, line);
  }
  if (!Headers::isCommaTokenizing(type)) {
    addRawValue(type, valueStart, valueEnd, line);
    return true;
  }
  ParserContainerBase& values = ensureContainer(type);
  // Most values hold no comma: no need to look for quotes and brackets.
  if (findChar(valueStart, valueEnd, ',') == valueEnd) {
    if (valueEnd > valueStart) {
      values.pushBackRaw(textBetween(valueStart, valueEnd), line);
    }
    return true;
  }
  addListValues(values, valueStart, valueEnd, line);
  return true;
}

void SipMessage::addListValues(ParserContainerBase& values, const char* p, const char* end,
                               const HeaderFieldValue& line) {
  size_t first = values.size();
  while (p < end) {
    const char* comma = findValueComma(p, end);
    const char* itemEnd = trimTrailingLws(p, comma);
    if (itemEnd > p) {
      values.pushBackRaw(textBetween(p, itemEnd));
    }
    p = comma < end ? skipLeadingLws(comma + 1, end) : end;
  }
  values.setReceivedLine(first, line);
}

const char* SipMessage::frameBody(const char* bodyStart, const char* end) {
  size_t available = static_cast<size_t>(end - bodyStart);
  size_t length = available;
  const ParserContainerBase* lengths = mHeaders[Headers::ContentLength];
  if (lengths != nullptr && !lengths->empty()) {
    const auto& values = *static_cast<const ParserContainer<UInt32Category>*>(lengths);
    try {
      length = values.front().value();
      // Several differing lengths leave the framing unknown (RFC 4475 mcl01).
      for (size_t i = 1; i < values.size(); ++i) {
        if (values[i].value() != length) {
          return "Conflicting Content-Length headers";
        }
      }
    } catch (const BaseException& e) {
      DebugLog(<< "Unparsable Content-Length: " << e);
      return "Malformed Content-Length header";
    }
    // RFC 3261 section 18.3: a body shorter than Content-Length is an error;
    // bytes beyond it are not part of the message.
    if (length > available) {
      return "Content-Length larger than the message";
    }
  }
  mBody = HeaderFieldValue(bodyStart, static_cast<uint32_t>(length));
  return nullptr;
}

void SipMessage::addRawValue(Headers::Type type, const char* start, const char* end,
                             const HeaderFieldValue& line) {
  ensureContainer(type).pushBackRaw(HeaderFieldValue(start, static_cast<uint32_t>(end - start)),
                                    line);
}

ParserContainer<StringCategory>& SipMessage::ensureExtension(const Data& name) {
  for (Extension& extension : mExtensions) {
    if (isEqualNoCase(extension.name, name)) {
      return *extension.values;
    }
  }
  void* memory = mPool.allocate(sizeof(ParserContainer<StringCategory>),
                                alignof(ParserContainer<StringCategory>));
  auto* values = new (memory) ParserContainer<StringCategory>(Headers::UNKNOWN, &mPool);
  Data kept(Data::Share, name);
  if (name.data() < mBuffer.data() || name.data() >= mBuffer.data() + mBuffer.size()) {
    kept = keepText(name);
  }
  mExtensions.push_back(Extension{kept, values});
  mOrder.push_back(-static_cast<int>(mExtensions.size()));
  return *values;
}

bool SipMessage::addExtensionLine(const char* nameStart, const char* nameEnd,
                                  const char* valueStart, const char* valueEnd,
                                  const HeaderFieldValue& line) {
  Data name(Data::Share, nameStart, static_cast<Data::size_type>(nameEnd - nameStart));
  if (!isToken(name)) {
    return false;
  }
  ensureExtension(name).pushBackRaw(textBetween(valueStart, valueEnd), line);
  return true;
}

const ParserContainer<StringCategory>* SipMessage::findExtension(const Data& name) const {
  for (const Extension& extension : mExtensions) {
    if (isEqualNoCase(extension.name, name)) {
      return extension.values;
    }
  }
  return nullptr;
}

// In the message's pool, like the received text: no heap allocation of its
// own, and it goes with the message.
Data SipMessage::keepText(const Data& text) {
  auto* kept = static_cast<char*>(mPool.allocate(text.size() + 1, 1));
  memcpy(kept, text.data(), text.size());
  kept[text.size()] = 0;
  return Data(Data::Share, kept, text.size());
}

MethodTypes SipMessage::method() const {
  if (mRequestLine != nullptr) {
    return mRequestLine->method();
  }
  return header(h_CSeq).method();
}

Data SipMessage::methodStr() const {
  if (mRequestLine != nullptr) {
    return mRequestLine->unknownMethodName();
  }
  return header(h_CSeq).unknownMethodName();
}

RequestLine& SipMessage::header(const RequestLineType&) {
  invalidateRaw();
  if (mStatusLine != nullptr) {
    throw Exception("No request line in a response", __FILE__, __LINE__);
  }
  if (mRequestLine == nullptr) {
    void* memory = mPool.allocate(sizeof(RequestLine), alignof(RequestLine));
    mRequestLine = new (memory) RequestLine(UNKNOWN, &mPool);
  }
  mRequestLine->checkParsedForWrite();
  return *mRequestLine;
}

const RequestLine& SipMessage::header(const RequestLineType&) const {
  if (mRequestLine == nullptr) {
    throw Exception("No request line", __FILE__, __LINE__);
  }
  return *mRequestLine;
}

StatusLine& SipMessage::header(const StatusLineType&) {
  invalidateRaw();
  if (mRequestLine != nullptr) {
    throw Exception("No status line in a request", __FILE__, __LINE__);
  }
  if (mStatusLine == nullptr) {
    void* memory = mPool.allocate(sizeof(StatusLine), alignof(StatusLine));
    mStatusLine = new (memory) StatusLine(&mPool);
  }
  mStatusLine->checkParsedForWrite();
  return *mStatusLine;
}

const StatusLine& SipMessage::header(const StatusLineType&) const {
  if (mStatusLine == nullptr) {
    throw Exception("No status line", __FILE__, __LINE__);
  }
  return *mStatusLine;
}

ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& h) {
  if (!isToken(h.getName())) {
    // Values written here go nowhere, so a bad name cannot reach the wire.
    WarningLog(<< "Refusing extension header name '" << h.getName().charEncoded() << "'");
    mDiscarded = std::make_unique<ParserContainer<StringCategory>>();
    return *mDiscarded;
  }
  invalidateRaw();
  return ensureExtension(h.getName());
}

const ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& h) const {
  const ParserContainer<StringCategory>* values = findExtension(h.getName());
  if (values == nullptr || values->empty()) {
    throw Exception("Missing header " + h.getName(), __FILE__, __LINE__);
  }
  return *values;
}

bool SipMessage::exists(const HeaderBase& h) const {
  const ParserContainerBase* values = mHeaders[h.getTypeNum()];
  return values != nullptr && !values->empty();
}

size_t SipMessage::count(const HeaderBase& h) const {
  const ParserContainerBase* values = mHeaders[h.getTypeNum()];
  return values == nullptr ? 0 : values->size();
}

void SipMessage::copyHeaderFrom(const SipMessage& other, const HeaderBase& h) {
  if (&other == this) {
    return;
  }
  const Headers::Type type = h.getTypeNum();
  const ParserContainerBase* values = other.mHeaders[type];
  if (values == nullptr || values->empty()) {
    throw Exception("Missing header " + Headers::getHeaderName(type), __FILE__, __LINE__);
  }
  invalidateRaw();
  ParserContainerBase& mine = ensureContainer(type);
  mine.clear();
  mine.appendCopiesOf(*values, ArenaTextCopier(mPool));
}

void SipMessage::parseHeader(const HeaderBase& h) const {
  if (const ParserContainerBase* values = mHeaders[h.getTypeNum()]) {
    values->parseAll();
  }
}

bool SipMessage::exists(const ExtensionHeader& h) const {
  const ParserContainer<StringCategory>* values = findExtension(h.getName());
  return values != nullptr && !values->empty();
}

void SipMessage::remove(const HeaderBase& h) {
  remove(h.getTypeNum());
}

void SipMessage::remove(Headers::Type type) {
  if (type >= 0 && type < Headers::MAX_HEADERS && mHeaders[type] != nullptr) {
    invalidateRaw();
    mHeaders[type]->clear();
  }
}

void SipMessage::remove(const ExtensionHeader& h) {
  for (Extension& extension : mExtensions) {
    if (isEqualNoCase(extension.name, h.getName())) {
      invalidateRaw();
      extension.values->clear();
    }
  }
}

void SipMessage::setRawHeader(Headers::Type type, const std::vector<Data>& values) {
  if (type < 0 || type >= Headers::MAX_HEADERS) {
    return;
  }
  invalidateRaw();
  ensureContainer(type).clear();
  for (const Data& value : values) {
    addRawHeader(type, value);
  }
}

void SipMessage::addRawHeader(Headers::Type type, const Data& value) {
  if (type < 0 || type >= Headers::MAX_HEADERS) {
    return;
  }
  if (!isSafeHeaderText(value)) {
    WarningLog(<< "Discarding header '" << Headers::getHeaderName(type)
               << "': value holds CR, LF or NUL");
    return;
  }
  invalidateRaw();
  const Data& kept = keepText(value);
  ensureContainer(type).pushBackRaw(HeaderFieldValue(kept.data(), kept.size()));
}

void SipMessage::addRawHeaderList(Headers::Type type, const Data& list) {
  if (type < 0 || type >= Headers::MAX_HEADERS || !Headers::isCommaTokenizing(type)) {
    addRawHeader(type, list);
    return;
  }
  if (!isSafeHeaderText(list)) {
    WarningLog(<< "Discarding header '" << Headers::getHeaderName(type)
               << "': value holds CR, LF or NUL");
    return;
  }
  if (list.empty()) {
    return;
  }
  invalidateRaw();
  // Written out as a received line would be: while no value changes, the
  // encoder copies it as it stands.
  const Data& name = Headers::getHeaderName(type);
  const Data::size_type length = name.size() + 2 + list.size() + 2;
  auto* line = static_cast<char*>(mPool.allocate(length, 1));
  char* p = line;
  memcpy(p, name.data(), name.size());
  p += name.size();
  memcpy(p, ": ", 2);
  p += 2;
  const char* valueStart = p;
  memcpy(p, list.data(), list.size());
  p += list.size();
  memcpy(p, "\r\n", 2);
  addListValues(ensureContainer(type), skipLeadingLws(valueStart, p),
                trimTrailingLws(valueStart, p),
                HeaderFieldValue(line, static_cast<uint32_t>(length)));
}

namespace {

// Headers that route, identify or frame a request: text a host adds by name
// never replaces or adds them.
bool isRoutingOrFramingHeader(Headers::Type type) {
  switch (type) {
    case Headers::Via:
    case Headers::From:
    case Headers::To:
    case Headers::CallID:
    case Headers::CSeq:
    case Headers::Contact:
    case Headers::ContentLength:
    case Headers::MaxForwards:
    case Headers::Route:
    case Headers::RecordRoute:
      return true;
    default:
      return false;
  }
}

}  // namespace

void SipMessage::addHeaderByName(const Data& name, const Data& value) {
  if (!isToken(name) || !isSafeHeaderText(value)) {
    WarningLog(<< "Discarding header '" << name.charEncoded() << "', invalid value format '"
               << value.charEncoded() << "': not a header token or a line break in the value");
    return;
  }
  Headers::Type type = Headers::getType(name);
  if (isRoutingOrFramingHeader(type)) {
    WarningLog(<< "Discarding header '" << name << "': only the stack writes it");
    return;
  }
  try {
    if (type == Headers::UNKNOWN) {
      const ParserContainer<StringCategory>* existing = findExtension(name);
      for (size_t i = 0; existing != nullptr && i < existing->size(); ++i) {
        Data text;
        existing->encodeValue(i, text);
        if (isEqualNoCase(text, value)) {
          return;
        }
      }
      const Data& kept = keepText(value);
      invalidateRaw();
      ensureExtension(name).pushBackRaw(HeaderFieldValue(kept.data(), kept.size()));
      return;
    }
    // The value must parse as its header's category before anything changes.
    alignas(std::max_align_t) char scratchBuffer[2048];
    ArenaResource scratch(scratchBuffer, sizeof(scratchBuffer));
    ParserContainerBase* probe = makeHeaderContainer(type, scratch);
    // Destroyed before scratch releases its memory.
    std::unique_ptr<ParserContainerBase, void (*)(ParserContainerBase*)> probeGuard(
        probe, [](ParserContainerBase* c) { c->~ParserContainerBase(); });
    probe->pushBackRaw(HeaderFieldValue(value.data(), value.size()));
    probe->parseAll();

    std::vector<Data> values;
    const ParserContainerBase* existing = mHeaders[type];
    if (Headers::isMulti(type) && existing != nullptr) {
      for (size_t i = 0; i < existing->size(); ++i) {
        Data text;
        existing->encodeValue(i, text);
        if (!isEqualNoCase(text, value)) {
          values.push_back(text);
        }
      }
    }
    values.push_back(value);
    setRawHeader(type, values);
  } catch (const BaseException& e) {
    WarningLog(<< "Discarding header '" << name << "', invalid value format '" << value
               << "': " << e);
  }
}

void SipMessage::parseAllHeaders() const {
  // mOrder lists every container made, so the empty slots need no visit.
  for (int entry : mOrder) {
    if (entry >= 0) {
      mHeaders[entry]->parseAll();
    } else {
      mExtensions[static_cast<size_t>(-entry - 1)].values->parseAll();
    }
  }
}

Contents* SipMessage::getContents() const {
  if (mContents == nullptr && !mBody.empty()) {
    Mime type("application", "octet-stream");
    if (exists(h_ContentType)) {
      type = header(h_ContentType);
    }
    mContents = ContentsFactoryBase::create(mBody, type);
  }
  return mContents.get();
}

std::unique_ptr<Contents> SipMessage::releaseContents() {
  getContents();
  invalidateRaw();
  std::unique_ptr<Contents> released = mContents ? mContents->clone() : nullptr;
  mContents.reset();
  mBody = HeaderFieldValue();
  remove(Headers::ContentType);
  return released;
}

void SipMessage::setContents(std::unique_ptr<Contents> contents) {
  invalidateRaw();
  mBody = HeaderFieldValue();
  mContents = std::move(contents);
  if (mContents == nullptr) {
    remove(Headers::ContentType);
    return;
  }
  header(h_ContentType) = mContents->getType();
}

void SipMessage::setContents(const Contents* contents) {
  setContents(contents ? contents->clone() : nullptr);
}

Data SipMessage::getRawBody() const {
  if (mContents != nullptr) {
    return mContents->getBodyData();
  }
  // A copy: the caller may keep it longer than the message lives.
  return Data(mBody.getBuffer(), mBody.getLength());
}

void SipMessage::encodeHeaders(Data& out) const {
  HeaderLineWriter writer(out);
  for (int entry : mOrder) {
    if (entry >= 0) {
      if (entry != Headers::ContentLength) {
        mHeaders[entry]->encode(Headers::getHeaderName(entry), writer);
      }
    } else {
      const Extension& extension = mExtensions[static_cast<size_t>(-entry - 1)];
      extension.values->encode(extension.name, writer);
    }
  }
  writer.finish();
}

void SipMessage::encodeHeader(Headers::Type type, Data& out) const {
  if (const ParserContainerBase* values = mHeaders[type]) {
    HeaderLineWriter writer(out);
    values->encode(Headers::getHeaderName(type), writer);
    writer.finish();
  }
}

void SipMessage::encodeAhead() {
  if (!mEncodedAhead.empty()) {
    return;  // nothing changed since
  }
  Data bytes;
  encode(bytes);
  mEncodedAhead = std::move(bytes);
}

void SipMessage::encodeToSend(Data& out) {
  if (out.empty() && !mEncodedAhead.empty()) {
    out = std::move(mEncodedAhead);  // leaves it empty
    return;
  }
  encode(out);
}

void SipMessage::encode(Data& out) const {
  if (!mEncodedAhead.empty()) {
    out += mEncodedAhead;
    return;
  }
  if (mRawValid && (mContents == nullptr || !mContents->isChanged())) {
    out += mBuffer;
    return;
  }
  // A view of the received body needs no copy while the message encodes.
  Data body = mContents != nullptr ? mContents->getBodyData() : mBody.toData();
  out.reserve(out.size() + mBuffer.size() + body.size() + 512);
  Data::size_type startLine = out.size();
  if (mRequestLine != nullptr) {
    mRequestLine->encode(out);
  } else if (mStatusLine != nullptr) {
    mStatusLine->encode(out);
  }
  blankLineBreaks(out, startLine);
  appendLiteral(out, "\r\n");
  encodeHeaders(out);
  appendLiteral(out, "Content-Length: ");
  out.appendDecimal(body.size());
  appendLiteral(out, "\r\n\r\n");
  out += body;
}

std::ostream& SipMessage::encode(std::ostream& str) const {
  return str << toData();
}

Data SipMessage::toData() const {
  Data out;
  encode(out);
  return out;
}

Data SipMessage::briefText() const {
  Data out;
  try {
    if (isRequest()) {
      out += "SipReq: ";
      out += mRequestLine->unknownMethodName();
      out += ' ';
      mRequestLine->uri().encode(out);
    } else if (isResponse()) {
      out += "SipResp: ";
      out += Data(mStatusLine->statusCode());
    } else {
      return "SipMessage: empty";
    }
    out += " tid=";
    out += getTransactionId();
    if (exists(h_CSeq)) {
      out += " cseq=";
      out += Data(header(h_CSeq).sequence());
      out += ' ';
      out += header(h_CSeq).unknownMethodName();
    }
  } catch (const BaseException&) {
    out += " (malformed)";
  }
  out += mIsExternal ? " from(wire)" : " from(tu)";
  return out;
}

std::ostream& SipMessage::encodeBrief(std::ostream& str) const {
  return str << briefText();
}

const Data& SipMessage::getTransactionId() const {
  if (mTransactionId.empty()) {
    mTransactionId = computeTransactionId();
  }
  return mTransactionId;
}

bool SipMessage::isClientTransaction() const {
  return (mIsExternal && isResponse()) || (!mIsExternal && isRequest());
}

Data SipMessage::computeTransactionId() const {
  if (!exists(h_Vias)) {
    return Data::Empty;
  }
  const Via& via = header(h_Vias).front();
  if (via.exists(p_branch) && via.param(p_branch).hasMagicCookie()) {
    return via.param(p_branch).value();
  }
  // RFC 2543 peers: the request's identifying fields stand in for the branch.
  Data key;
  if (isRequest()) {
    mRequestLine->uri().encode(key);
  }
  key += '|';
  if (exists(h_To) && header(h_To).exists(p_tag)) {
    key += header(h_To).param(p_tag);
  }
  key += '|';
  if (exists(h_From) && header(h_From).exists(p_tag)) {
    key += header(h_From).param(p_tag);
  }
  key += '|';
  if (exists(h_CallId)) {
    key += header(h_CallId).value();
  }
  key += '|';
  if (exists(h_CSeq)) {
    key += Data(header(h_CSeq).sequence());
  }
  key += '|';
  key += via.sentHost();
  key += ':';
  key += Data(via.sentPort());
  if (via.exists(p_branch)) {
    key += via.param(p_branch).value();
  }
  return key.md5();
}

std::ostream& operator<<(std::ostream& str, const SipMessage& msg) {
  return msg.encode(str);
}

}  // namespace resip
