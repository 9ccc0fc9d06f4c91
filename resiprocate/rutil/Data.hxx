#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>

namespace resip {

// The stack's byte string. Holds any bytes (NUL included), keeps short values
// inline, and can refer to a buffer it does not own (Share) so that parsers can
// hand out pieces of a received message without copying them.
class Data {
 public:
  using size_type = uint32_t;
  static constexpr size_type npos = UINT32_MAX;

  // How a Data relates to the buffer it is given:
  //  Borrow - writable buffer owned elsewhere; copied before it must grow.
  //  Share  - read-only buffer owned elsewhere; copied before any change.
  //  Take   - heap buffer (new[]) whose ownership passes to the Data; it
  //           is copied into one of the Data's own and freed.
  enum ShareEnum { Borrow = 0, Share = 1, Take = 2 };
  enum DoubleDigitPrecision {
    ZeroDigitPrecision = 0,
    OneDigitPrecision,
    TwoDigitPrecision,
    ThreeDigitPrecision,
    FourDigitPrecision,
    FiveDigitPrecision,
    SixDigitPrecision,
    SevenDigitPrecision,
    EightDigitPrecision,
    NineDigitPrecision,
    TenDigitPrecision,
    MaxDigitPrecision
  };
  enum EncodingType { BINARY, BASE64, HEX };

  static const Data Empty;

  Data() noexcept { initLocal(); }
  Data(const char* str);  // NOLINT(google-explicit-constructor): as literal text
  Data(const char* buf, size_type length);
  Data(const unsigned char* buf, size_type length);
  Data(const std::string& str);  // NOLINT(google-explicit-constructor)
  Data(const Data& other);
  Data(Data&& other) noexcept;
  // Inline: parsers make a shared view for nearly every token they read.
  Data(ShareEnum mode, const char* buf, size_type length) {
    initLocal();
    setBuf(mode, buf, length);
  }
  Data(ShareEnum mode, const char* str);
  Data(ShareEnum mode, const Data& other) : Data(mode, other.mBuf, other.mSize) {}
  // Room for at least capacity bytes, empty.
  Data(size_type capacity, bool /*preallocate*/);

  explicit Data(int value);
  explicit Data(unsigned int value);
  explicit Data(long value);
  explicit Data(unsigned long value);
  explicit Data(long long value);
  explicit Data(unsigned long long value);
  explicit Data(double value, DoubleDigitPrecision precision = FourDigitPrecision);
  explicit Data(bool value);
  explicit Data(char value);

  ~Data() { release(); }

  // Text form of anything an ostream can print.
  template <class T>
  static Data from(const T& value);

  Data& operator=(const Data& other);
  Data& operator=(Data&& other) noexcept;
  Data& operator=(const char* str);

  size_type size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  const char* data() const { return mBuf; }
  // Zero-terminated view; a shared buffer is copied first since its owner
  // promised no terminator.
  const char* c_str() const;
  const char* begin() const { return mBuf; }
  const char* end() const { return mBuf + mSize; }
  char operator[](size_type i) const { return mBuf[i]; }
  char& operator[](size_type i);
  char at(size_type i) const;
  std::string toString() const { return std::string(mBuf, mSize); }

  void clear() {
    if (mSize != 0) {
      truncate(0);
    }
  }
  Data& truncate(size_type length);
  void reserve(size_type capacity);
  // Makes the bytes writable and owned (copies a shared or borrowed buffer).
  Data& own();
  Data& setBuf(ShareEnum mode, const char* buf, size_type length) {
    if (mode == Take && buf != nullptr) {
      return adopt(buf, length);
    }
    release();
    if (buf == nullptr) {
      initLocal();
      return *this;
    }
    mBuf = const_cast<char*>(buf);
    mSize = length;
    mMode = mode;
    // A borrowed buffer is at least length bytes plus a terminator.
    mCapacity = mode == Share ? 0 : length;
    return *this;
  }
  Data& takeBuf(Data& other);
  Data& copy(const char* buf, size_type length);
  Data& duplicate(const Data& other);

  Data& append(const char* buf, size_type length) {
    // Fast path: our own buffer with room; the source may lie inside it.
    if (mMode != Share && (mMode != Borrow || mBuf == mLocal) && length <= mCapacity - mSize) {
      memmove(mBuf + mSize, buf, length);
      mSize += length;
      mBuf[mSize] = 0;
      return *this;
    }
    return appendSlow(buf, length);
  }
  Data& append(const Data& other) { return append(other.mBuf, other.mSize); }
  // The decimal digits of value, without a Data for them first.
  Data& appendDecimal(unsigned long long value);
  Data& operator+=(const Data& other) { return append(other.mBuf, other.mSize); }
  Data& operator+=(const char* str);
  Data& operator+=(char c) { return append(&c, 1); }
  Data operator+(const Data& other) const;
  Data operator+(const char* str) const;
  Data operator+(char c) const;

  Data substr(size_type first, size_type count = npos) const;
  size_type find(const Data& match, size_type start = 0) const;
  size_type find(const char* match, size_type start = 0) const {
    return find(Data(Share, match), start);
  }
  size_type find(char c, size_type start = 0) const;
  size_type rfind(char c) const;
  bool prefix(const Data& pre) const;
  bool postfix(const Data& post) const;
  // Replaces up to max occurrences of match by target; returns the count.
  int replace(const Data& match, const Data& target, int max = INT32_MAX);

  Data& lowercase();
  Data& uppercase();
  // Removes blanks, tabs, CR and LF at both ends.
  Data& trim();

  // Leading blanks, an optional sign, then digits up to the first non-digit.
  // Values outside the type's range saturate.
  int convertInt() const;
  unsigned long convertUnsignedLong() const;
  uint64_t convertUInt64() const;
  size_t convertSize() const { return static_cast<size_t>(convertUInt64()); }
  double convertDouble() const;

  size_t hash() const;
  size_t caseInsensitiveHash() const;

  // RFC 3986 percent-encoding of everything outside unreserved characters.
  Data charEncoded() const;
  // Percent-decoding; malformed escapes are kept as they are.
  Data charUnencoded() const;
  // Form encoding: like charEncoded, with blanks as "+".
  Data urlEncoded() const;
  Data urlDecoded() const;
  // Appends text percent-encoded (upper-case digits): the bytes keep accepts
  // stay as they are, a NUL never does.
  Data& appendPercentEncoded(const Data& text, bool (*keep)(unsigned char));
  // [text, text + length) with every well-formed %XX decoded; malformed
  // escapes are kept as they are.
  static Data percentDecoded(const char* text, size_type length);
  Data base64encode(bool useUrlSafe = false) const;
  // Ignores characters outside the alphabet; stops at padding.
  Data base64decode() const;
  Data hex() const;
  // Pairs of hex digits to bytes; a non-hex digit counts as 0.
  Data fromHex() const;
  Data md5(EncodingType type = HEX) const;
  Data sha1(EncodingType type = HEX) const;
  Data sha256(EncodingType type = HEX) const;
  Data sha512_256(EncodingType type = HEX) const;

 private:
  static constexpr size_type LocalAlloc = 16;

  void initLocal() noexcept {
    mBuf = mLocal;
    mSize = 0;
    mCapacity = LocalAlloc;
    mMode = Borrow;
    mLocal[0] = 0;
  }
  bool ownsHeap() const { return mMode == Take; }
  void release() noexcept {
    // The inline test is implied by Take; it lets the compiler see that the
    // inline buffer is never freed.
    if (mMode == Take && mBuf != mLocal) {
      deallocate(mBuf, mCapacity);
    }
  }
  // Own buffers come from per-thread recycled blocks: byte strings are
  // mostly made on one thread and freed on another (see RecycledBlocks).
  // A heap buffer for at least capacity bytes and a terminator; capacity
  // becomes what it holds.
  static char* allocate(size_type& capacity);
  static void deallocate(char* buf, size_type capacity) noexcept;
  // setBuf's Take: the caller's new[] buffer is copied and freed.
  Data& adopt(const char* buf, size_type length);
  // Makes room for capacity bytes plus a terminator, keeping the contents.
  void grow(size_type capacity);
  void initCopy(const char* buf, size_type length);
  Data& appendSlow(const char* buf, size_type length);
  Data digest(const char* algorithm, EncodingType type) const;
  Data& appendPercentEncoded(const Data& text, bool (*keep)(unsigned char), bool plusForBlank);
  static Data decodePercent(const char* text, size_type length, bool plusIsBlank);

  char* mBuf;
  size_type mSize;
  // Bytes usable without growing, terminator excluded; 0 for shared buffers.
  size_type mCapacity;
  ShareEnum mMode;
  char mLocal[LocalAlloc + 1];
};

bool operator==(const Data& lhs, const Data& rhs);
bool operator==(const Data& lhs, const char* rhs);
bool operator<(const Data& lhs, const Data& rhs);
bool operator<(const Data& lhs, const char* rhs);
bool operator<(const char* lhs, const Data& rhs);
inline bool operator==(const char* lhs, const Data& rhs) {
  return rhs == lhs;
}
inline bool operator!=(const Data& lhs, const Data& rhs) {
  return !(lhs == rhs);
}
inline bool operator!=(const Data& lhs, const char* rhs) {
  return !(lhs == rhs);
}
inline bool operator!=(const char* lhs, const Data& rhs) {
  return !(rhs == lhs);
}
inline bool operator>(const Data& lhs, const Data& rhs) {
  return rhs < lhs;
}
inline bool operator<=(const Data& lhs, const Data& rhs) {
  return !(rhs < lhs);
}
inline bool operator>=(const Data& lhs, const Data& rhs) {
  return !(lhs < rhs);
}
inline Data operator+(const char* lhs, const Data& rhs) {
  return Data(lhs) + rhs;
}

// ASCII case-insensitive comparisons (header names, tokens, host names).
bool isEqualNoCase(const Data& lhs, const Data& rhs);
// The same against literal text, without building a Data for it.
bool isEqualNoCase(const Data& lhs, const char* rhs);
bool isLessThanNoCase(const Data& lhs, const Data& rhs);

std::ostream& operator<<(std::ostream& os, const Data& data);

}  // namespace resip

#include <sstream>

namespace resip {

template <class T>
Data Data::from(const T& value) {
  std::ostringstream os;
  os << value;
  return Data(os.str());
}

template <>
inline Data Data::from<Data>(const Data& value) {
  return value;
}

}  // namespace resip

namespace std {
template <>
struct hash<resip::Data> {
  size_t operator()(const resip::Data& data) const { return data.hash(); }
};
}  // namespace std
