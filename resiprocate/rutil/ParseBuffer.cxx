/*
 * Implements a cursor over a character range that it does not copy: mPosition moves between mStart
 * and mEnd, and the bytes stay the caller's. Skip methods move the cursor, data methods extract
 * what lies between an earlier position and the cursor, and the number readers consume digits as
 * they convert them. Searches for a character or a set stop at the end when nothing is found,
 * whereas a required character, quote or number that is absent goes to fail, which throws a
 * ParseException describing the cursor's surroundings.
 */
#include "rutil/ParseBuffer.hxx"

#include <cstring>
#include <limits>

namespace resip {

const char* const ParseBuffer::ParamTerm = ";?";

namespace {

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A bounded, printable excerpt of the input around the failure position.
Data excerpt(const char* start, const char* position, const char* end) {
  // With the cursor at 100 of 200 characters, the excerpt covers 60 up to but not including 140.
  const size_t kSpan = 40;
  const char* from = (static_cast<size_t>(position - start) > kSpan) ? position - kSpan : start;
  const char* to = (static_cast<size_t>(end - position) > kSpan) ? position + kSpan : end;
  Data out;
  // Runs up to and including to, so that a cursor at the very end still gets its marker; the break
  // below comes before the read, since to may be one past the last character.
  for (const char* p = from; p <= to; ++p) {
    if (p == position) {
      out += "[CURSOR]";
    }
    if (p == to) {
      break;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
  }
  return out;
}

}  // namespace

// The error context starts as the shared empty Data, so fail can dereference the pointer without a
// null test.
ParseBuffer::ParseBuffer(const char* buf, size_t length, const Data& errorContext)
    : mStart(buf), mPosition(buf), mEnd(buf + length), mErrorContext(&Data::Empty) {
  // The caller's context may be a temporary: keep a copy.
  if (!errorContext.empty()) {
    mOwnedContext = std::make_unique<Data>(errorContext);
    mErrorContext = mOwnedContext.get();
  }
}

ParseBuffer::ParseBuffer(const Data& data, const Data& errorContext)
    : ParseBuffer(data.data(), data.size(), errorContext) {}

void ParseBuffer::failReset() const {
  fail(__FILE__, __LINE__, "reset outside the buffer");
}

void ParseBuffer::failAtEnd() const {
  fail(__FILE__, __LINE__, "unexpected end");
}

void ParseBuffer::failExpected(char c) const {
  fail(__FILE__, __LINE__, Data("expected '") + c + "'");
}

void ParseBuffer::failDataStart() const {
  fail(__FILE__, __LINE__, "data start outside the parsed range");
}

ParseBuffer::CurrentPosition ParseBuffer::skipChars(const char* cs) {
  return skipChars(Data(Data::Share, cs));
}

ParseBuffer::CurrentPosition ParseBuffer::skipChars(const Data& cs) {
  // The length is compared first so that memcmp stays inside the buffer. On a mismatch the cursor
  // has not moved, and the error shows where the text was expected.
  if (static_cast<size_t>(mEnd - mPosition) < cs.size() ||
      memcmp(mPosition, cs.data(), cs.size()) != 0) {
    fail(__FILE__, __LINE__, Data("expected \"") + cs + "\"");
  }
  mPosition += cs.size();
  return position();
}

void ParseBuffer::failSkipN() const {
  fail(__FILE__, __LINE__, "skipped past the end");
}

ParseBuffer::CurrentPosition ParseBuffer::skipNonWhitespace() {
  const char* p = mPosition;
  const char* end = mEnd;
  while (p < end && !kBlankChars.contains(*p)) {
    ++p;
  }
  mPosition = p;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipWhitespace() {
  const char* p = mPosition;
  const char* end = mEnd;
  while (p < end && kBlankChars.contains(*p)) {
    ++p;
  }
  mPosition = p;
  return position();
}

// Skips blanks and line folds but leaves a real line end unread: on " \r\n x" the cursor ends at
// x, on " \r\nx" at the CR. The look-ahead uses q, and p takes its place only once a blank is seen
// after the LF.
ParseBuffer::CurrentPosition ParseBuffer::skipLWSSlow() {
  const char* p = mPosition;
  const char* end = mEnd;
  for (;;) {
    while (p < end && kSpaceChars.contains(*p)) {
      ++p;
    }
    // A line fold: CRLF (or a lone LF) followed by a blank continues the value.
    const char* q = p;
    if (q < end && *q == '\r') {
      ++q;
    }
    if (q < end && *q == '\n' && q + 1 < end && kSpaceChars.contains(q[1])) {
      p = q + 1;
      continue;
    }
    mPosition = p;
    return position();
  }
}

ParseBuffer::CurrentPosition ParseBuffer::skipToTermCRLF() {
  while (mPosition < mEnd) {
    skipToChars("\r\n");
    // A blank after the CRLF makes it a fold, so the search resumes behind that blank: "a\r\n
    // b\r\nc" ends at the second CR. If no CRLF is left the cursor is at mEnd, the bounds test
    // fails and the loop ends there.
    if (mPosition + 2 < mEnd && kSpaceChars.contains(mPosition[2])) {
      mPosition += 3;
      continue;
    }
    break;
  }
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipToChars(const char* cs) {
  return skipToChars(Data(Data::Share, cs));
}

ParseBuffer::CurrentPosition ParseBuffer::skipToChars(const Data& cs) {
  // An empty text matches at once; the search below needs a first character to look for.
  if (cs.empty()) {
    return position();
  }
  size_t n = cs.size();
  while (static_cast<size_t>(mEnd - mPosition) >= n) {
    // Looks only where cs still fits, which keeps the memcmp below in bounds: with 10 characters
    // left and n = 3, the first 8 are candidates.
    const void* hit = memchr(mPosition, cs[0], static_cast<size_t>(mEnd - mPosition) - n + 1);
    if (hit == nullptr) {
      break;
    }
    mPosition = static_cast<const char*>(hit);
    if (memcmp(mPosition, cs.data(), n) == 0) {
      return position();
    }
    // Advances by one, not n, as a match may begin inside the failed one: CRLF in "\r\r\n" is
    // found at the second CR.
    ++mPosition;
  }
  mPosition = mEnd;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipToOneOf(const char* cs) {
  return skipToOneOf(cs, "");
}

ParseBuffer::CurrentPosition ParseBuffer::skipToOneOf(const char* cs1, const char* cs2) {
  // A byte table: one lookup per character instead of a scan of the sets.
  bool stop[256] = {};
  for (const char* c = cs1; *c; ++c) {
    // The cast keeps the index in 0 to 255; where char is signed, bytes from 0x80 up would index
    // before the table.
    stop[static_cast<unsigned char>(*c)] = true;
  }
  for (const char* c = cs2; *c; ++c) {
    stop[static_cast<unsigned char>(*c)] = true;
  }
  while (mPosition < mEnd && !stop[static_cast<unsigned char>(*mPosition)]) {
    ++mPosition;
  }
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipToOneOf(const Data& cs) {
  while (mPosition < mEnd && !oneOf(*mPosition, cs)) {
    ++mPosition;
  }
  return position();
}

// A quote is escaped when an odd run of backslashes stands right before it:
// each pair is one escaped backslash, and a run cannot start escaped, since
// the character before it is no backslash. So one memchr finds the quote,
// and usually no backslash precedes it.
ParseBuffer::CurrentPosition ParseBuffer::skipToUnescaped(char quote) {
  const char* start = mPosition;
  const char* p = start;
  const char* end = mEnd;
  while (const auto* close =
             static_cast<const char*>(memchr(p, quote, static_cast<size_t>(end - p)))) {
    const char* run = close;
    // The run is counted back no further than the starting cursor, so a backslash already consumed
    // does not escape a quote.
    while (run > start && run[-1] == '\\') {
      --run;
    }
    // One backslash before the quote escapes it and the search goes on; two are an escaped
    // backslash, so the quote closes.
    if ((close - run) % 2 == 0) {
      mPosition = close;
      return position();
    }
    p = close + 1;
  }
  // Moved before failing, so that the error reports the end of the input rather than the opening
  // of the string.
  mPosition = end;
  fail(__FILE__, __LINE__, "missing closing quote");
}

// Returns null when no unescaped double quote lies in [p, end). The flag is set to true at the
// first backslash but never cleared, so the caller must initialise it; it may be set even when
// null is returned.
const char* ParseBuffer::findClosingQuote(const char* p, const char* end, bool* escaped) {
  for (; p < end; ++p) {
    if (*p == '"') {
      return p;
    }
    if (*p == '\\') {
      if (escaped != nullptr) {
        *escaped = true;
      }
      // A backslash in last place has nothing to skip; stepping over it twice would carry p beyond
      // end.
      if (end - p >= 2) {
        ++p;
      }
    }
  }
  return nullptr;
}

ParseBuffer::CurrentPosition ParseBuffer::skipToEndQuoteSlow(char quote) {
  // Counting the backslashes before a quote works only if the quote is not itself a backslash, so
  // that case takes the loop below.
  if (quote != '\\') {
    return skipToUnescaped(quote);
  }
  // The closing quote is the first one with no backslash before it; a
  // backslash escapes the next character and the search goes on after that.
  while (mPosition < mEnd) {
    const char* close =
        static_cast<const char*>(memchr(mPosition, quote, static_cast<size_t>(mEnd - mPosition)));
    // The quote found is included: a backslash taken as the quote escapes.
    const char* stop = close != nullptr ? close + 1 : mEnd;
    const char* escape =
        static_cast<const char*>(memchr(mPosition, '\\', static_cast<size_t>(stop - mPosition)));
    if (escape == nullptr) {
      if (close == nullptr) {
        mPosition = mEnd;
        break;
      }
      mPosition = close;
      return position();
    }
    // Steps over the backslash and the character it escapes, or the backslash alone when it is
    // last, so the cursor cannot pass mEnd.
    mPosition = escape + ((mEnd - escape >= 2) ? 2 : 1);
  }
  fail(__FILE__, __LINE__, "missing closing quote");
}

ParseBuffer::CurrentPosition ParseBuffer::skipToEnd() {
  mPosition = mEnd;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipBackChar() {
  if (bof()) {
    fail(__FILE__, __LINE__, "backed up past the start");
  }
  --mPosition;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipBackChar(char c) {
  // The start is tested first, since at mStart there is no character before the cursor to read.
  if (bof() || mPosition[-1] != c) {
    fail(__FILE__, __LINE__, Data("expected '") + c + "' before");
  }
  --mPosition;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipBackN(size_t count) {
  // Compared as a count before subtracting, so no pointer before the buffer is ever formed.
  if (count > static_cast<size_t>(mPosition - mStart)) {
    fail(__FILE__, __LINE__, "backed up past the start");
  }
  mPosition -= count;
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipBackWhitespace() {
  const char* p = mPosition;
  const char* start = mStart;
  while (p > start && kBlankChars.contains(p[-1])) {
    --p;
  }
  mPosition = p;
  return position();
}

// Leaves the cursor just after the character found, or at the start.
ParseBuffer::CurrentPosition ParseBuffer::skipBackToChar(char c) {
  while (mPosition > mStart && mPosition[-1] != c) {
    --mPosition;
  }
  return position();
}

ParseBuffer::CurrentPosition ParseBuffer::skipBackToOneOf(const char* cs) {
  while (mPosition > mStart && !oneOf(mPosition[-1], cs)) {
    --mPosition;
  }
  return position();
}

Data ParseBuffer::data(const char* start) const {
  Data out;
  data(out, start);
  return out;
}

void ParseBuffer::dataUnescaped(Data& out, const char* start) const {
  // A start behind the cursor would give a negative length, which the size_t cast below would turn
  // into a huge one.
  if (start < mStart || start > mPosition) {
    fail(__FILE__, __LINE__, "data start outside the parsed range");
  }
  if (memchr(start, '%', static_cast<size_t>(mPosition - start)) == nullptr) {
    data(out, start);
    return;
  }
  out = Data::percentDecoded(start, static_cast<Data::size_type>(mPosition - start));
}

// Reads a run of decimal digits and leaves the cursor on the first character after it. Needs at
// least one digit and fails if the value exceeds limit; the other integer readers are built on it
// and differ in the limit they pass.
uint64_t ParseBuffer::digits(uint64_t limit) {
  if (eof() || !isDigit(*mPosition)) {
    fail(__FILE__, __LINE__, "expected a digit");
  }
  // Locals: a char read may alias the members, which would be reloaded on
  // every digit.
  const char* p = mPosition;
  const char* end = mEnd;
  // Leading zeros must not use up the nineteen unchecked digits. The last digit is kept even if it
  // is 0, so "000" still yields 0.
  while (p + 1 < end && *p == '0' && isDigit(p[1])) {
    ++p;
  }
  // Nineteen significant digits always fit in 64 bits: only from the
  // twentieth on can the value overflow, so only those are checked.
  const char* lastUnchecked = end - p > 19 ? p + 19 : end;
  uint64_t value = 0;
  for (; p < lastUnchecked && isDigit(*p); ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  for (; p < end && isDigit(*p); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests before multiplying, as the product could wrap. After 1844674407370955161 a digit 5
    // passes and gives UINT64_MAX; with 6 the bound drops to 1844674407370955160 and the number is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) {
      mPosition = p;
      fail(__FILE__, __LINE__, "number too large");
    }
    value = value * 10 + digit;
  }
  mPosition = p;
  if (value > limit) {
    fail(__FILE__, __LINE__, "number too large");
  }
  return value;
}

int ParseBuffer::integer() {
  bool negative = false;
  if (!eof() && (*mPosition == '-' || *mPosition == '+')) {
    negative = *mPosition == '-';
    ++mPosition;
  }
  uint64_t max = std::numeric_limits<int>::max();
  // A negative number may be one larger in magnitude: with 32-bit int, -2147483648 is accepted but
  // 2147483648 is not. The negation is done in int64_t, where that magnitude fits.
  uint64_t value = digits(negative ? max + 1 : max);
  return negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
}

uint8_t ParseBuffer::uInt8() {
  return static_cast<uint8_t>(digits(UINT8_MAX));
}

uint64_t ParseBuffer::uInt64() {
  return digits(UINT64_MAX);
}

// Returns the q-value in thousandths, which avoids floating point: "0.25" gives 0 + 200 + 50 = 250
// and "1" gives 1000. The fraction may be missing or empty.
int ParseBuffer::qVal() {
  uint64_t whole = digits(1);
  int value = static_cast<int>(whole) * 1000;
  if (!eof() && *mPosition == '.') {
    ++mPosition;
    int scale = 100;
    while (!eof() && isDigit(*mPosition)) {
      // The scale goes 100, 10, 1, 0, so a fourth decimal fails, even a zero.
      if (scale == 0) {
        fail(__FILE__, __LINE__, "too many q-value digits");
      }
      value += (*mPosition - '0') * scale;
      scale /= 10;
      ++mPosition;
    }
  }
  // The limit on the whole part still lets through "1.5", which comes to 1500 here.
  if (value > 1000) {
    fail(__FILE__, __LINE__, "q-value above 1");
  }
  return value;
}

// Accepts an optional sign and digits on either side of the point, so "-.5" and "5." are both
// numbers. An exponent is not read: on "1e5" the result is 1 and the cursor stays at the e.
float ParseBuffer::floatVal() {
  const char* begin = mPosition;
  bool negative = false;
  if (!eof() && (*mPosition == '-' || *mPosition == '+')) {
    negative = *mPosition == '-';
    ++mPosition;
  }
  double value = 0;
  bool any = false;
  while (!eof() && isDigit(*mPosition)) {
    value = value * 10 + (*mPosition++ - '0');
    any = true;
  }
  if (!eof() && *mPosition == '.') {
    ++mPosition;
    double scale = 0.1;
    while (!eof() && isDigit(*mPosition)) {
      value += (*mPosition++ - '0') * scale;
      scale /= 10;
      any = true;
    }
  }
  if (!any) {
    // A sign or point without digits is no number; going back makes the error point at its
    // beginning.
    mPosition = begin;
    fail(__FILE__, __LINE__, "expected a number");
  }
  // Must precede the cast to float. A run of digits too long even for double has become infinity
  // and fails here as well.
  if (value > std::numeric_limits<float>::max()) {
    fail(__FILE__, __LINE__, "number too large");
  }
  return static_cast<float>(negative ? -value : value);
}

void ParseBuffer::failNotAtEnd() const {
  fail(__FILE__, __LINE__, "expected the end");
}

// Does not return, which is why skipToUnescaped can end in a call to it. With the cursor at 3 in
// "abcx" and no context, a message reads "Parse failed: expected a digit in input at position 3:
// abc[CURSOR]x".
void ParseBuffer::fail(const char* file, unsigned int line, const Data& detail) const {
  Data message("Parse failed");
  if (!detail.empty()) {
    message += ": ";
    message += detail;
  }
  message += " in ";
  message += mErrorContext->empty() ? Data("input") : *mErrorContext;
  message += " at position ";
  message += Data(static_cast<unsigned long>(mPosition - mStart));
  message += ": ";
  message += excerpt(mStart, mPosition, mEnd);
  throw ParseException(message, *mErrorContext, file, static_cast<int>(line));
}

bool ParseBuffer::oneOf(char c, const char* cs) {
  // For a zero character strchr would find the terminator of cs, so a NUL in the input would count
  // as a member of every set.
  return c != 0 ? strchr(cs, c) != nullptr : false;
}

bool ParseBuffer::oneOf(char c, const Data& cs) {
  // Searches by length, so unlike the form above a NUL can be a member of the set.
  return memchr(cs.data(), c, cs.size()) != nullptr;
}

}  // namespace resip
