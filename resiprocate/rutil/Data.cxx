/*
 * Implements a byte string that holds short text in its own mLocal array, longer text in blocks
 * from RecycledBlocks, or a view of bytes that belong to someone else. Copying goes through
 * initCopy, copy and grow, which put a zero byte after the contents. In-place edits such as
 * lowercase first call own() to turn a view into a private copy, while copy and appendSlow deal
 * with views themselves. The encoders and decoders build a new result, and digest runs the bytes
 * through an OpenSSL context kept for each thread.
 */
#include "rutil/Data.hxx"

#include "rutil/AsciiCase.hxx"
#include "rutil/CharSet.hxx"
#include "rutil/RecycledBlocks.hxx"
#include "velto/vlto_rtc/string_encode.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace resip {

const Data Data::Empty;

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64UrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

Data::size_type checkedLength(size_t length) {
  // Checked before the narrowing cast, which would otherwise drop high bits and leave a wrong,
  // shorter length. npos itself is refused because the searches return it for "not found".
  if (length >= Data::npos) {
    throw std::length_error("Data too long");
  }
  return static_cast<Data::size_type>(length);
}

inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// RFC 3986 unreserved characters stay as they are in percent-encoding.
bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

char upperHexDigit(unsigned char value) {
  return upperAscii(vlto_rtc::hexDigitFor(value));
}

// The byte a well-formed "%XX" at p stands for, or -1.
int escapedByte(const char* p, const char* end) {
  unsigned char high = 0;
  unsigned char low = 0;
  // The length test comes first, so p[1] and p[2] are not read past end. A '%' with fewer than two
  // characters after it is therefore not an escape.
  if (end - p < 3 || *p != '%' || !vlto_rtc::hexDigitValue(p[1], &high) ||
      !vlto_rtc::hexDigitValue(p[2], &low)) {
    return -1;
  }
  return high * 16 + low;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  // Both alphabets are accepted here, so the decoder needs no flag to tell the standard form from
  // the URL-safe one.
  if (c == '+' || c == '-') {
    return 62;
  }
  if (c == '/' || c == '_') {
    return 63;
  }
  return -1;
}

// Reads an optional sign and digits after leading blanks; the magnitude stops
// growing at limit so that no conversion overflows.
uint64_t parseMagnitude(const char* p, const char* end, bool& negative, uint64_t limit) {
  while (p < end && (*p == ' ' || *p == '\t')) {
    ++p;
  }
  negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests whether value * 10 + digit would exceed limit without computing it. With limit
    // 2147483648, value 214748364 and digit 8 still fit, since (2147483648 - 8) / 10 is 214748364;
    // a digit 9 gives 214748363 and returns limit.
    if (value > (limit - digit) / 10) {
      return limit;
    }
    value = value * 10 + digit;
  }
  return value;
}

// Writes the digits of value backwards ending at end; returns their start.
char* formatDecimal(unsigned long long value, char* end) {
  // Runs at least once, so zero gives "0" and not an empty text. The caller's buffer must have
  // room for all digits before end.
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

Data::Data(const char* str) {
  // A null pointer gives an empty text.
  initCopy(str, str ? checkedLength(strlen(str)) : 0);
}

Data::Data(const char* buf, size_type length) {
  initCopy(buf, length);
}

Data::Data(const unsigned char* buf, size_type length) {
  initCopy(reinterpret_cast<const char*>(buf), length);
}

Data::Data(const std::string& str) {
  initCopy(str.data(), checkedLength(str.size()));
}

Data::Data(const Data& other) {
  initCopy(other.mBuf, other.mSize);
}

Data::Data(Data&& other) noexcept {
  // Short text lies inside the other object, so its bytes must be copied; pointing at them would
  // leave mBuf dangling once other is gone. A heap block or a view changes hands by pointer alone.
  // Either way other ends up empty and usable.
  if (other.mBuf == other.mLocal) {
    initLocal();
    memcpy(mLocal, other.mLocal, sizeof(mLocal));  // fixed size: a few moves, no call
    mSize = other.mSize;
    other.mSize = 0;
    other.mLocal[0] = 0;
    return;
  }
  mBuf = other.mBuf;
  mSize = other.mSize;
  mCapacity = other.mCapacity;
  mMode = other.mMode;
  other.initLocal();
}

Data::Data(ShareEnum mode, const char* str) {
  initLocal();
  setBuf(mode, str, str ? checkedLength(strlen(str)) : 0);
}

Data::Data(size_type capacity, bool) {
  // Starts out empty with the capacity already allocated, so that later appends up to that size
  // need no new block. The bool only selects this overload.
  initLocal();
  grow(capacity);
}

Data::Data(int value) : Data(static_cast<long long>(value)) {}
Data::Data(unsigned int value) : Data(static_cast<unsigned long long>(value)) {}
Data::Data(long value) : Data(static_cast<long long>(value)) {}
Data::Data(unsigned long value) : Data(static_cast<unsigned long long>(value)) {}

Data::Data(long long value) {
  // The longest values have 20 characters: 18446744073709551615, or -9223372036854775808 with its
  // sign.
  char text[24];
  char* end = text + sizeof(text);
  // Negated in unsigned arithmetic, so the lowest value needs no special case.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char* start = formatDecimal(magnitude, end);
  if (value < 0) {
    *--start = '-';
  }
  initCopy(start, static_cast<size_type>(end - start));
}

Data::Data(unsigned long long value) {
  char text[24];
  char* end = text + sizeof(text);
  char* start = formatDecimal(value, end);
  initCopy(start, static_cast<size_type>(end - start));
}

Data& Data::appendDecimal(unsigned long long value) {
  char text[24];
  char* end = text + sizeof(text);
  char* start = formatDecimal(value, end);
  return append(start, static_cast<size_type>(end - start));
}

Data::Data(double value, DoubleDigitPrecision precision) {
  initLocal();
  char text[400];
  int length = snprintf(text, sizeof(text), "%.*f", static_cast<int>(precision), value);
  // snprintf returns the length it wanted to write, or a negative value on failure, so the result
  // is brought into the range that text really holds.
  length = std::clamp(length, 0, static_cast<int>(sizeof(text)) - 1);
  // Trailing zeros of the fraction (and a bare point) carry no information.
  if (memchr(text, '.', static_cast<size_t>(length)) != nullptr) {
    // Only reached when there is a point: 1.500 becomes 1.5 and 2.000 becomes 2, while 100 printed
    // without a fraction keeps its zeros.
    while (length > 0 && text[length - 1] == '0') {
      --length;
    }
    if (length > 0 && text[length - 1] == '.') {
      --length;
    }
  }
  copy(text, static_cast<size_type>(length));
}

Data::Data(bool value) : Data(value ? "true" : "false") {}

Data::Data(char value) : Data(&value, 1) {}

void Data::initCopy(const char* buf, size_type length) {
  initLocal();
  // Up to LocalAlloc bytes stay in mLocal. The object is still empty here, so grow() has nothing
  // to copy over.
  if (length > LocalAlloc) {
    grow(length);
  }
  if (length > 0) {
    memcpy(mBuf, buf, length);
  }
  mSize = length;
  mBuf[mSize] = 0;
}

char* Data::allocate(size_type& capacity) {
  // One byte more than the capacity, for the terminator. The capacity is set again from bytes
  // after the take, so callers must use the updated value; deallocate() adds the same byte back
  // when it returns the block.
  size_t bytes = static_cast<size_t>(capacity) + 1;
  char* buf = static_cast<char*>(RecycledBlocks::take(bytes));
  capacity = static_cast<size_type>(std::min<size_t>(bytes - 1, npos - 2));
  return buf;
}

void Data::deallocate(char* buf, size_type capacity) noexcept {
  RecycledBlocks::give(buf, static_cast<size_t>(capacity) + 1);
}

// Takes ownership of buf, which must come from new[]: the bytes are copied into this object's own
// storage and the array is then deleted.
Data& Data::adopt(const char* buf, size_type length) {
  copy(buf, length);
  delete[] buf;
  return *this;
}

void Data::grow(size_type capacity) {
  if (capacity >= npos - 1) {
    throw std::length_error("Data too long");
  }
  char* buf = allocate(capacity);
  if (mSize > 0) {
    memcpy(buf, mBuf, mSize);
  }
  buf[mSize] = 0;
  // The contents are already in the new block, and the members still describe the old storage,
  // which is what release() has to work on. Assigning mBuf first would lose the old block.
  release();
  mBuf = buf;
  mCapacity = capacity;
  mMode = Take;
}

Data& Data::operator=(const Data& other) {
  if (this != &other) {
    copy(other.mBuf, other.mSize);
  }
  return *this;
}

Data& Data::operator=(Data&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // Gives back the current storage before the members are overwritten. Self-assignment has to be
  // ruled out above, or this would free the very bytes being moved.
  release();
  if (other.mBuf == other.mLocal) {
    initLocal();
    memcpy(mLocal, other.mLocal, sizeof(mLocal));  // fixed size: a few moves, no call
    mSize = other.mSize;
    other.mSize = 0;
    other.mLocal[0] = 0;
    return *this;
  }
  mBuf = other.mBuf;
  mSize = other.mSize;
  mCapacity = other.mCapacity;
  mMode = other.mMode;
  other.initLocal();
  return *this;
}

Data& Data::operator=(const char* str) {
  return copy(str, str ? checkedLength(strlen(str)) : 0);
}

const char* Data::c_str() const {
  // A shared view may end in the middle of a longer text, with no zero byte after it, so it is
  // copied to private storage first. This can allocate and can change mBuf even on a const object,
  // so pointers taken earlier from data may no longer match.
  if (mMode == Share) {
    const_cast<Data*>(this)->own();
  }
  return mBuf;
}

char& Data::operator[](size_type i) {
  // The caller may write through the returned reference, so the bytes must be private first. The
  // index is not checked, unlike in at().
  own();
  return mBuf[i];
}

char Data::at(size_type i) const {
  if (i >= mSize) {
    throw std::out_of_range("Data::at");
  }
  return mBuf[i];
}

Data& Data::own() {
  if (mMode == Share || (mMode == Borrow && mBuf != mLocal)) {
    const char* old = mBuf;
    size_type size = mSize;
    // With the size at zero, grow() below copies nothing and only supplies the block; the bytes
    // are then copied from old, which stays valid because it belongs to someone else.
    mSize = 0;
    if (size <= LocalAlloc) {
      initLocal();
      memcpy(mLocal, old, size);
      mSize = size;
      mLocal[size] = 0;
    } else {
      mMode = Borrow;  // nothing to release yet
      grow(size);
      memcpy(mBuf, old, size);
      mSize = size;
      mBuf[size] = 0;
    }
  }
  return *this;
}

Data& Data::truncate(size_type length) {
  if (length < mSize) {
    // A view must not be written to, so no terminator is placed; c_str() adds one later by making
    // a copy.
    if (mMode == Share) {
      mSize = length;  // a shorter view of the same bytes
    } else {
      mSize = length;
      mBuf[mSize] = 0;
    }
  }
  return *this;
}

void Data::reserve(size_type capacity) {
  // Comes before the capacity test, since the capacity of a view says nothing about storage this
  // object may write to.
  own();
  if (capacity > mCapacity) {
    grow(capacity);
  }
}

Data& Data::takeBuf(Data& other) {
  if (this != &other) {
    *this = std::move(other);
  }
  return *this;
}

Data& Data::copy(const char* buf, size_type length) {
  // Only lets go of the foreign bytes, which are not freed, so buf may even point into them.
  if (mMode == Share || (mMode == Borrow && mBuf != mLocal)) {
    initLocal();
  }
  // The source may lie inside our own buffer, so a grow must not free it first.
  if (length > mCapacity) {
    size_type capacity = length;
    char* fresh = allocate(capacity);
    memcpy(fresh, buf, length);
    release();
    mBuf = fresh;
    mCapacity = capacity;
    mMode = Take;
  } else if (length > 0) {
    // memmove, because buf may overlap the destination, as when a text is assigned a part of
    // itself.
    memmove(mBuf, buf, length);
  }
  mSize = length;
  mBuf[mSize] = 0;
  return *this;
}

Data& Data::duplicate(const Data& other) {
  // Keeps a view a view: both objects then point at the same bytes, whose owner must outlive them.
  // Any other text is copied by the assignment.
  if (other.mMode == Share) {
    return setBuf(Share, other.mBuf, other.mSize);
  }
  return *this = other;
}

Data& Data::appendSlow(const char* buf, size_type length) {
  if (length == 0) {
    return *this;
  }
  // Written as a subtraction so that the sum below cannot wrap around.
  if (length > npos - 2 - mSize) {
    throw std::length_error("Data too long");
  }
  size_type needed = mSize + length;
  // Bytes that belong to someone else must not be appended to in place, even if the result would
  // fit, so a view always moves to a new block.
  bool foreign = mMode == Share || (mMode == Borrow && mBuf != mLocal);
  if (foreign || needed > mCapacity) {
    // The appended bytes may come from our own buffer: keep it until copied.
    size_type capacity = std::max<size_type>(needed, LocalAlloc);
    if (needed > mCapacity && mSize > 0) {
      // Grows by half, despite the name, so that many small appends do not copy the text each
      // time. From capacity 100, needing 110 allocates 150, while needing 400 allocates 400. The
      // 64-bit arithmetic keeps the product from overflowing before it is capped.
      uint64_t doubled = static_cast<uint64_t>(mCapacity) * 3 / 2;
      capacity =
          static_cast<size_type>(std::min<uint64_t>(std::max<uint64_t>(needed, doubled), npos - 2));
    }
    char* fresh = allocate(capacity);
    memcpy(fresh, mBuf, mSize);
    memcpy(fresh + mSize, buf, length);
    release();
    mBuf = fresh;
    mCapacity = capacity;
    mMode = Take;
  } else {
    memmove(mBuf + mSize, buf, length);
  }
  mSize = needed;
  mBuf[mSize] = 0;
  return *this;
}

Data& Data::operator+=(const char* str) {
  return str ? append(str, checkedLength(strlen(str))) : *this;
}

Data Data::operator+(const Data& other) const {
  Data result(mSize + other.mSize, true);
  result.append(mBuf, mSize);
  result.append(other.mBuf, other.mSize);
  return result;
}

Data Data::operator+(const char* str) const {
  return *this + Data(Share, str);
}

Data Data::operator+(char c) const {
  return *this + Data(Share, &c, 1);
}

Data Data::substr(size_type first, size_type count) const {
  // first may equal the size, which gives an empty text; only a start beyond the end throws. A
  // count that is too large, npos included, is cut to what remains.
  if (first > mSize) {
    throw std::out_of_range("Data::substr");
  }
  size_type available = mSize - first;
  return Data(mBuf + first, count > available ? available : count);
}

Data::size_type Data::find(const Data& match, size_type start) const {
  // The first test guarantees that mSize - start in the second does not wrap around.
  if (start > mSize || match.mSize > mSize - start) {
    return npos;
  }
  // An empty match is found wherever the search starts, even at the very end.
  if (match.mSize == 0) {
    return start;
  }
  const char* hit = std::search(mBuf + start, mBuf + mSize, match.mBuf, match.mBuf + match.mSize);
  return hit == mBuf + mSize ? npos : static_cast<size_type>(hit - mBuf);
}

Data::size_type Data::find(char c, size_type start) const {
  if (start >= mSize) {
    return npos;
  }
  const void* hit = memchr(mBuf + start, c, mSize - start);
  return hit ? static_cast<size_type>(static_cast<const char*>(hit) - mBuf) : npos;
}

Data::size_type Data::rfind(char c) const {
  for (size_type i = mSize; i > 0; --i) {
    if (mBuf[i - 1] == c) {
      return i - 1;
    }
  }
  return npos;
}

bool Data::prefix(const Data& pre) const {
  return pre.mSize <= mSize && memcmp(mBuf, pre.mBuf, pre.mSize) == 0;
}

bool Data::postfix(const Data& post) const {
  return post.mSize <= mSize && memcmp(mBuf + mSize - post.mSize, post.mBuf, post.mSize) == 0;
}

int Data::replace(const Data& match, const Data& target, int max) {
  // An empty match would be found again at the same place without moving on, so it replaces
  // nothing.
  if (match.empty() || max <= 0) {
    return 0;
  }
  Data result;
  int count = 0;
  size_type from = 0;
  size_type at = find(match, 0);
  while (at != npos && count < max) {
    result.append(mBuf + from, at - from);
    result.append(target);
    // The search resumes after the match in the original text, so inserted text is never searched
    // and matches do not overlap: replacing "aa" in "aaa" counts one. This object stays unchanged
    // until the loop is over, so match and target may refer to it.
    from = at + match.mSize;
    ++count;
    at = find(match, from);
  }
  if (count > 0) {
    result.append(mBuf + from, mSize - from);
    *this = std::move(result);
  }
  return count;
}

Data& Data::lowercase() {
  own();
  for (size_type i = 0; i < mSize; ++i) {
    mBuf[i] = asciiLower(mBuf[i]);
  }
  return *this;
}

Data& Data::uppercase() {
  own();
  for (size_type i = 0; i < mSize; ++i) {
    mBuf[i] = upperAscii(mBuf[i]);
  }
  return *this;
}

Data& Data::trim() {
  size_type first = 0;
  while (first < mSize && kBlankChars.contains(mBuf[first])) {
    ++first;
  }
  size_type last = mSize;
  while (last > first && kBlankChars.contains(mBuf[last - 1])) {
    --last;
  }
  // With nothing to cut in front, the text is shortened in place and a view remains a view.
  // Otherwise the middle is copied out: "  ab " gives first 2 and last 4. A text of blanks alone
  // gives first equal to last, hence an empty result.
  if (first == 0) {
    return truncate(last);
  }
  Data trimmed(mBuf + first, last - first);
  *this = std::move(trimmed);
  return *this;
}

int Data::convertInt() const {
  bool negative = false;
  // One more than the largest int, which is the magnitude of the smallest. Reaching it means the
  // value is out of range or exactly the minimum, so the result is clamped: "2147483648" gives
  // 2147483647 and "-2147483648" gives the minimum without negating an int that cannot hold it.
  uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max()) + 1;
  uint64_t value = parseMagnitude(mBuf, mBuf + mSize, negative, limit);
  if (negative) {
    return value >= limit ? std::numeric_limits<int>::min() : -static_cast<int>(value);
  }
  return value >= limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

unsigned long Data::convertUnsignedLong() const {
  bool negative = false;
  uint64_t value =
      parseMagnitude(mBuf, mBuf + mSize, negative, std::numeric_limits<unsigned long>::max());
  // A minus sign gives zero instead of wrapping around to a huge value; a number that is too large
  // gives the maximum.
  return negative ? 0 : static_cast<unsigned long>(value);
}

uint64_t Data::convertUInt64() const {
  bool negative = false;
  uint64_t value = parseMagnitude(mBuf, mBuf + mSize, negative, UINT64_MAX);
  return negative ? 0 : value;
}

double Data::convertDouble() const {
  // strtod needs a terminator and must not see more than our bytes.
  Data copy(mBuf, std::min<size_type>(mSize, 512));
  double value = strtod(copy.mBuf, nullptr);
  // Infinity and NaN, which strtod can return for "1e999" or "nan", become zero, so callers always
  // get a finite number.
  return std::isfinite(value) ? value : 0.0;
}

size_t Data::hash() const {
  // The library's hash takes eight bytes a step: transaction ids and
  // Call-IDs, the stack's most hashed keys, run to 20-40 bytes.
  return std::hash<std::string_view>()(std::string_view(mBuf, mSize));
}

size_t Data::caseInsensitiveHash() const {
  uint64_t h = 14695981039346656037ULL;
  for (size_type i = 0; i < mSize; ++i) {
    // Folds each byte with the same table as isEqualNoCase, so names that compare equal there also
    // hash equal. The two must change together.
    h = (h ^ static_cast<unsigned char>(asciiLower(mBuf[i]))) * 1099511628211ULL;
  }
  return static_cast<size_t>(h);
}

Data& Data::appendPercentEncoded(const Data& text, bool (*keep)(unsigned char), bool plusForBlank) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A zero byte is escaped as %00 without asking keep. A blank becomes '+' only if keep has
    // turned it down; everything else gets two upper-case digits, so '/' (0x2F) is written as %2F.
    if (byte != 0 && keep(byte)) {
      *this += c;
    } else if (plusForBlank && c == ' ') {
      *this += '+';
    } else {
      const char escaped[3] = {'%', upperHexDigit(byte >> 4), upperHexDigit(byte & 0xf)};
      append(escaped, 3);
    }
  }
  return *this;
}

Data& Data::appendPercentEncoded(const Data& text, bool (*keep)(unsigned char)) {
  return appendPercentEncoded(text, keep, false);
}

Data Data::decodePercent(const char* text, size_type length, bool plusIsBlank) {
  Data result(length, true);
  const char* end = text + length;
  for (const char* p = text; p < end; ++p) {
    const int byte = escapedByte(p, end);
    if (byte >= 0) {
      result += static_cast<char>(byte);
      // Skips the two digits; the loop's own step passes the '%'. A malformed escape is copied as
      // it stands, so "%41%4" decodes to "A%4".
      p += 2;
    } else {
      result += (plusIsBlank && *p == '+') ? ' ' : *p;
    }
  }
  return result;
}

Data Data::percentDecoded(const char* text, size_type length) {
  return decodePercent(text, length, false);
}

Data Data::charEncoded() const {
  return Data(mSize, true).appendPercentEncoded(*this, isUnreserved, false);
}
Data Data::charUnencoded() const {
  return decodePercent(mBuf, mSize, false);
}
Data Data::urlEncoded() const {
  // A blank becomes '+', and a real plus sign, not being unreserved, becomes %2B, so urlDecoded()
  // can tell them apart.
  return Data(mSize, true).appendPercentEncoded(*this, isUnreserved, true);
}
Data Data::urlDecoded() const {
  return decodePercent(mBuf, mSize, true);
}

Data Data::base64encode(bool useUrlSafe) const {
  const char* alphabet = useUrlSafe ? kBase64UrlSafe : kBase64;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // Computed in 64 bits so that the sum cannot overflow.
  Data result(static_cast<size_type>((static_cast<uint64_t>(mSize) + 2) / 3 * 4), true);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(mBuf);
  size_type i = 0;
  for (; i + 2 < mSize; i += 3) {
    uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    char out[4] = {alphabet[group >> 18], alphabet[(group >> 12) & 63], alphabet[(group >> 6) & 63],
                   alphabet[group & 63]};
    result.append(out, 4);
  }
  // One or two bytes remain. The absent ones count as zero bits and their characters become '=':
  // for "Ma" the group is 0x4D6100, whose first three indices 19, 22 and 4 give "TWE=".
  if (i < mSize) {
    uint32_t group = in[i] << 16;
    if (i + 1 < mSize) {
      group |= in[i + 1] << 8;
    }
    char out[4] = {alphabet[group >> 18], alphabet[(group >> 12) & 63],
                   i + 1 < mSize ? alphabet[(group >> 6) & 63] : '=', '='};
    result.append(out, 4);
  }
  return result;
}

Data Data::base64decode() const {
  Data result(mSize / 4 * 3 + 3, true);
  uint32_t group = 0;
  int bits = 0;
  for (size_type i = 0; i < mSize && mBuf[i] != '='; ++i) {
    int value = base64Value(mBuf[i]);
    // Characters outside both alphabets, such as line breaks, are skipped; the first '=' ends the
    // input.
    if (value < 0) {
      continue;
    }
    // Old bits may run off the top of group, which does no harm because only the lowest bits are
    // still unread. For "TWE=", 19 and 22 give 1238 with 12 bits, and 1238 >> 4 is 77, 'M'; adding
    // 4 leaves 10 bits, which yield 97, 'a'. The last two bits are dropped.
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result += static_cast<char>((group >> bits) & 0xff);
    }
  }
  return result;
}

Data Data::hex() const {
  // Written through a small buffer: tags, branches and digests are hexed on
  // every request.
  constexpr size_type kBytesPerChunk = 32;
  Data result(mSize * 2, true);
  char chunk[2 * kBytesPerChunk + 1];
  for (size_type done = 0; done < mSize; done += kBytesPerChunk) {
    // The last round takes what is left: 70 bytes are written as 32, 32 and 6.
    const size_type count = std::min(kBytesPerChunk, mSize - done);
    result.append(
        chunk, static_cast<size_type>(vlto_rtc::toHex(chunk, sizeof(chunk), mBuf + done, count)));
  }
  return result;
}

Data Data::fromHex() const {
  Data result(mSize / 2 + 1, true);
  // Reads digits in pairs and ignores an odd one at the end: "abc" gives the single byte 10 * 16 +
  // 11 = 171.
  for (size_type i = 0; i + 1 < mSize; i += 2) {
    unsigned char high = 0;
    unsigned char low = 0;
    vlto_rtc::hexDigitValue(mBuf[i], &high);
    vlto_rtc::hexDigitValue(mBuf[i + 1], &low);
    result += static_cast<char>(high * 16 + low);
  }
  return result;
}

namespace {

// The digests Data offers, fetched from the provider once: the implicit
// fetch behind a digest looked up by name costs more than hashing a short
// text (digest authentication hashes several per request). They live as
// long as the program.
const EVP_MD* fetchedDigest(const char* algorithm) {
  struct Fetched {
    const char* name;
    EVP_MD* md;
  };
  // Filled on the first call, which the language guarantees happens once even with several
  // threads. A digest the provider does not offer stays null for the life of the program, and
  // digest() then throws.
  static const Fetched kFetched[] = {{"MD5", EVP_MD_fetch(nullptr, "MD5", nullptr)},
                                     {"SHA1", EVP_MD_fetch(nullptr, "SHA1", nullptr)},
                                     {"SHA256", EVP_MD_fetch(nullptr, "SHA256", nullptr)},
                                     {"SHA512-256", EVP_MD_fetch(nullptr, "SHA512-256", nullptr)}};
  for (const Fetched& fetched : kFetched) {
    if (strcmp(fetched.name, algorithm) == 0) {
      return fetched.md;
    }
  }
  return nullptr;
}

// A digest context per thread, kept: making and freeing one for each digest
// cost as much as hashing the short texts of digest authentication.
EVP_MD_CTX* threadDigestContext() {
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  // Created at a thread's first digest and freed when the thread ends. The pointer must stay on
  // its thread and serve one digest at a time, since each new one starts by resetting it.
  thread_local Context context;
  return context.ctx;
}

}  // namespace

Data Data::digest(const char* algorithm, EncodingType type) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const EVP_MD* md = fetchedDigest(algorithm);
  EVP_MD_CTX* ctx = threadDigestContext();
  // The steps depend on each other and stop at the first failure. Initialising again clears
  // whatever an earlier digest left in the context, failed or not, and the final step sets length
  // to the number of bytes written to out.
  if (md == nullptr || ctx == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx, mBuf, mSize) != 1 || EVP_DigestFinal_ex(ctx, out, &length) != 1) {
    throw std::runtime_error(std::string("digest unavailable: ") + algorithm);
  }
  Data raw(out, length);
  switch (type) {
    case BINARY:
      return raw;
    case BASE64:
      return raw.base64encode();
    case HEX:
    // A type that is not in the list is treated as HEX.
    default:
      return raw.hex();
  }
}

Data Data::md5(EncodingType type) const {
  return digest("MD5", type);
}
Data Data::sha1(EncodingType type) const {
  return digest("SHA1", type);
}
Data Data::sha256(EncodingType type) const {
  return digest("SHA256", type);
}
Data Data::sha512_256(EncodingType type) const {
  return digest("SHA512-256", type);
}

bool operator==(const Data& lhs, const Data& rhs) {
  // Sizes are compared first, which settles most differences cheaply and keeps memcmp within both
  // texts. Zero bytes inside the text count like others.
  return lhs.size() == rhs.size() && memcmp(lhs.data(), rhs.data(), lhs.size()) == 0;
}

bool operator==(const Data& lhs, const char* rhs) {
  // A null pointer equals an empty text, in line with the constructor.
  if (rhs == nullptr) {
    return lhs.empty();
  }
  size_t length = strlen(rhs);
  return lhs.size() == length && memcmp(lhs.data(), rhs, length) == 0;
}

namespace {
int compareBytes(const char* a, size_t aLength, const char* b, size_t bLength) {
  int result = memcmp(a, b, std::min(aLength, bLength));
  if (result != 0) {
    return result;
  }
  // When one text is the beginning of the other, the shorter sorts first, so "ab" comes before
  // "abc".
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}
}  // namespace

bool operator<(const Data& lhs, const Data& rhs) {
  return compareBytes(lhs.data(), lhs.size(), rhs.data(), rhs.size()) < 0;
}

bool operator<(const Data& lhs, const char* rhs) {
  return compareBytes(lhs.data(), lhs.size(), rhs, rhs ? strlen(rhs) : 0) < 0;
}

bool operator<(const char* lhs, const Data& rhs) {
  return compareBytes(lhs, lhs ? strlen(lhs) : 0, rhs.data(), rhs.size()) < 0;
}

bool isEqualNoCase(const Data& lhs, const Data& rhs) {
  if (lhs.size() != rhs.size()) {
    return false;
  }
  for (Data::size_type i = 0; i < lhs.size(); ++i) {
    if (asciiLower(lhs.data()[i]) != asciiLower(rhs.data()[i])) {
      return false;
    }
  }
  return true;
}

bool isEqualNoCase(const Data& lhs, const char* rhs) {
  size_t length = rhs != nullptr ? strlen(rhs) : 0;
  if (lhs.size() != length) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    if (asciiLower(lhs.data()[i]) != asciiLower(rhs[i])) {
      return false;
    }
  }
  return true;
}

bool isLessThanNoCase(const Data& lhs, const Data& rhs) {
  Data::size_type common = std::min(lhs.size(), rhs.size());
  for (Data::size_type i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII wherever char is signed, just
    // as memcmp orders them in the case-sensitive comparison.
    unsigned char a = static_cast<unsigned char>(asciiLower(lhs.data()[i]));
    unsigned char b = static_cast<unsigned char>(asciiLower(rhs.data()[i]));
    if (a != b) {
      return a < b;
    }
  }
  return lhs.size() < rhs.size();
}

std::ostream& operator<<(std::ostream& os, const Data& data) {
  // Writes exactly size() bytes, so a view needs no terminator and zero bytes are kept. Being
  // unformatted output, it ignores a field width set on the stream.
  return os.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace resip
