#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "rutil/CharSet.hxx"
#include "rutil/Data.hxx"
#include "rutil/ParseException.hxx"

namespace resip {

// A cursor over a byte range the parser does not own. Every move is bounded by
// the range: skipping past the end stops at the end, and reading a character
// at the end throws ParseException, so malformed input can never make a parser
// read outside the buffer.
class ParseBuffer {
 public:
  // The scanning loops work on local copies of the cursor and the end: a
  // char read may alias the members, which would otherwise be reloaded and
  // stored for every character.
  using CharSet = resip::CharSet;

  static const char* const ParamTerm;  // ";?"

  ParseBuffer(const char* buf, size_t length, const Data& errorContext = Data::Empty);
  explicit ParseBuffer(const Data& data, const Data& errorContext = Data::Empty);
  // For a context that outlives the parser (a static name): shared, not copied.
  // Inline: every header value parse starts here.
  ParseBuffer(const char* buf, size_t length, Data::ShareEnum, const Data& lastingContext)
      : mStart(buf), mPosition(buf), mEnd(buf + length), mErrorContext(&lastingContext) {}
  // The buffer must outlive the parser, so a temporary cannot be parsed.
  ParseBuffer(Data&& data, const Data& errorContext = Data::Empty) = delete;

  // The current position; dereferencing it at the end throws.
  class CurrentPosition {
   public:
    explicit CurrentPosition(const ParseBuffer& pb) : mPb(pb) {}
    operator const char*() const { return mPb.mPosition; }  // NOLINT
    char operator*() const { return mPb.current(); }

   private:
    const ParseBuffer& mPb;
  };

  const Data& getContext() const { return *mErrorContext; }
  const char* start() const { return mStart; }
  const char* end() const { return mEnd; }
  CurrentPosition position() const { return CurrentPosition(*this); }
  bool eof() const { return mPosition >= mEnd; }
  bool bof() const { return mPosition <= mStart; }
  // Moves to pos, which must lie within the buffer (otherwise throws).
  void reset(const char* pos) {
    if (pos < mStart || pos > mEnd) {
      failReset();
    }
    mPosition = pos;
  }

  // The character at the cursor; throws at the end.
  char current() const {
    if (mPosition >= mEnd) {
      failAtEnd();
    }
    return *mPosition;
  }

  CurrentPosition skipChar() {
    if (mPosition >= mEnd) {
      failAtEnd();
    }
    ++mPosition;
    return position();
  }
  // Past every character in cs.
  CurrentPosition skipWhile(const CharSet& cs) {
    mPosition = cs.skipMembers(mPosition, mEnd);
    return position();
  }
  // Skips c, which must be the current character.
  CurrentPosition skipChar(char c) {
    if (mPosition >= mEnd || *mPosition != c) {
      failExpected(c);
    }
    ++mPosition;
    return position();
  }
  // Skips exactly the characters of cs, which must follow.
  CurrentPosition skipChars(const char* cs);
  CurrentPosition skipChars(const Data& cs);
  CurrentPosition skipN(size_t count) {
    if (count > static_cast<size_t>(mEnd - mPosition)) {
      failSkipN();
    }
    mPosition += count;
    return position();
  }
  CurrentPosition skipNonWhitespace();
  CurrentPosition skipWhitespace();
  // Whitespace including folded lines (CRLF followed by a blank). Inline for
  // the common cases of nothing to skip: a value's end, or no blank.
  CurrentPosition skipLWS() {
    if (mPosition >= mEnd || !kBlankChars.contains(*mPosition)) {
      return position();
    }
    return skipLWSSlow();
  }
  // To the first CRLF that is not followed by a blank (end of a header).
  CurrentPosition skipToTermCRLF();
  // Inline: URIs and name-addrs look for one character ('>', '@') each.
  CurrentPosition skipToChar(char c) {
    const void* hit = memchr(mPosition, c, static_cast<size_t>(mEnd - mPosition));
    mPosition = hit != nullptr ? static_cast<const char*>(hit) : mEnd;
    return position();
  }
  CurrentPosition skipToChars(const char* cs);
  CurrentPosition skipToChars(const Data& cs);
  CurrentPosition skipToOneOf(const char* cs);
  CurrentPosition skipToOneOf(const char* cs1, const char* cs2);
  CurrentPosition skipToOneOf(const Data& cs);
  CurrentPosition skipToOneOf(const CharSet& cs) {
    mPosition = cs.findMember(mPosition, mEnd);
    return position();
  }
  // From an opening quote's next character to the closing quote, honouring
  // backslash escapes; throws when the quote is never closed. Inline for the
  // usual quoted text: a first quote with no backslash before it closes it.
  CurrentPosition skipToEndQuote(char quote = '"') {
    if (quote != '\\') {
      const auto* close =
          static_cast<const char*>(memchr(mPosition, quote, static_cast<size_t>(mEnd - mPosition)));
      if (close != nullptr && (close == mPosition || close[-1] != '\\')) {
        mPosition = close;
        return position();
      }
    }
    return skipToEndQuoteSlow(quote);
  }
  // The closing double quote of a quoted string whose text starts at p (a
  // backslash escapes the next character), or null; escaped, when given, is
  // set when the text holds a backslash. One pass, for the short strings
  // (display names) where it beats skipToEndQuote's memchr calls.
  static const char* findClosingQuote(const char* p, const char* end, bool* escaped = nullptr);
  CurrentPosition skipToEnd();

  CurrentPosition skipBackChar();
  CurrentPosition skipBackChar(char c);
  CurrentPosition skipBackN(size_t count);
  CurrentPosition skipBackWhitespace();
  CurrentPosition skipBackToChar(char c);
  CurrentPosition skipBackToOneOf(const char* cs);

  // The bytes from start to the cursor, shared (not copied) from the buffer.
  void data(Data& out, const char* start) const {
    if (start < mStart || start > mPosition) {
      failDataStart();
    }
    out.setBuf(Data::Share, start, static_cast<Data::size_type>(mPosition - start));
  }
  Data data(const char* start) const;
  // The same bytes with %XX escapes decoded (copied).
  void dataUnescaped(Data& out, const char* start) const;

  // Decimal numbers at the cursor; throw when there is no digit or the value
  // does not fit.
  int integer();
  uint8_t uInt8();
  // Inline for the usual short number (CSeq, Content-Length, Expires): up
  // to nine digits cannot exceed 32 bits, so they need no overflow check.
  uint32_t uInt32() {
    const char* p = mPosition;
    const char* stop = mEnd - p > 9 ? p + 9 : mEnd;
    uint32_t value = 0;
    for (; p < stop && *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (p == mPosition || (p < mEnd && *p >= '0' && *p <= '9')) {
      return static_cast<uint32_t>(digits(UINT32_MAX));  // no digit, or a long number
    }
    mPosition = p;
    return value;
  }
  uint64_t uInt64();
  // A q-value (0, 1, 0.5, 0.123) as thousandths, 0 to 1000.
  int qVal();
  float floatVal();

  void assertEof() const {
    if (!eof()) {
      failNotAtEnd();
    }
  }
  void assertNotEof() const {
    if (eof()) {
      failAtEnd();
    }
  }
  [[noreturn]] void fail(const char* file, unsigned int line,
                         const Data& detail = Data::Empty) const;

  static bool oneOf(char c, const char* cs);
  static bool oneOf(char c, const Data& cs);

 private:
  uint64_t digits(uint64_t limit);
  CurrentPosition skipLWSSlow();
  CurrentPosition skipToEndQuoteSlow(char quote);
  // skipToEndQuote for any quote but a backslash.
  CurrentPosition skipToUnescaped(char quote);
  // The failures of the inline moves, out of line so their text and place
  // stay where the other failures are.
  [[noreturn]] void failAtEnd() const;
  [[noreturn]] void failNotAtEnd() const;
  [[noreturn]] void failReset() const;
  [[noreturn]] void failSkipN() const;
  [[noreturn]] void failExpected(char c) const;
  [[noreturn]] void failDataStart() const;

  const char* mStart;
  const char* mPosition;
  const char* mEnd;
  // Points at the caller's lasting context or at mOwnedContext; only
  // errors read it, so most parsers never copy one.
  const Data* mErrorContext;
  std::unique_ptr<Data> mOwnedContext;
};

}  // namespace resip
