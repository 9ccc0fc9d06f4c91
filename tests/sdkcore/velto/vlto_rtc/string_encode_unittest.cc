/*
 * Tests the escaping, URL, UTF-8 and hex conversions, including how they behave when the buffer is
 * too small. The helper encode() checks the contract of the buffer functions passed to it: they
 * terminate the text within the given length, return the length without the terminator and write
 * nothing beyond it. When space runs out, the escaping functions stop after the last whole unit,
 * whereas the hex and UTF-8 functions return 0 instead of a partial result.
 */
#include "velto/vlto_rtc/string_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace vlto_rtc_test {
namespace {

using namespace vlto_rtc;  // NOLINT(build/namespaces)

// Runs a buffer encoder and returns its output as a string, checking that the
// returned length matches the terminated text.
template <typename Encoder>
std::string encode(Encoder encoder, size_t bufferLength, const std::string& source) {
  // The extra byte lies outside the length given to the encoder and serves as a guard.
  std::string buffer(bufferLength + 1, '#');
  const size_t written = encoder(&buffer[0], bufferLength, source.data(), source.size());
  EXPECT_EQ(buffer[written], '\0');
  EXPECT_EQ(buffer[bufferLength], '#');  // Nothing past the buffer.
  return buffer.substr(0, written);
}

TEST(StringEncodeTest, EscapeAndUnescape) {
  auto escape = [](char* b, size_t n, const char* s, size_t m) {
    return escapeText(b, n, s, m, ";", '\\');
  };
  auto unescape = [](char* b, size_t n, const char* s, size_t m) {
    return unescapeText(b, n, s, m, '\\');
  };
  EXPECT_EQ(encode(escape, 10, "a;b"), "a\\;b");
  EXPECT_EQ(encode(escape, 3, "a;b"), "a");  // The escaped pair would not fit.
  EXPECT_EQ(encode(escape, 1, "a;b"), "");
  // The last backslash has nothing after it to escape, so it is kept as it is.
  EXPECT_EQ(encode(unescape, 10, "a\\;b\\"), "a;b\\");
  std::string withZero("a\0b", 3);
  // A zero byte is escaped although the list of special characters does not name it, which turns
  // three bytes into four.
  EXPECT_EQ(encode(escape, 10, withZero), std::string("a\\\0b", 4));
  char untouched = 'x';
  // With a length of 0 there is no room even for the terminator, so the byte must stay unchanged.
  EXPECT_EQ(escapeText(&untouched, 0, "a", 1, ";", '\\'), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(StringEncodeTest, HexEscapeAndUnescape) {
  auto escape = [](char* b, size_t n, const char* s, size_t m) {
    return hexEscapeText(b, n, s, m, ";", '%');
  };
  auto unescape = [](char* b, size_t n, const char* s, size_t m) {
    return hexUnescapeText(b, n, s, m, '%');
  };
  EXPECT_EQ(encode(escape, 10, "a;b%"), "a%3bb%25");
  // Three characters fit beside the terminator. After the a only two are left, and %3b needs
  // three.
  EXPECT_EQ(encode(escape, 4, "a;b"), "a");
  // The closing %2 lacks its second digit and is copied unchanged.
  EXPECT_EQ(encode(unescape, 10, "a%3bb%2"), "a;b%2");
}

TEST(StringEncodeTest, UrlEncode) {
  EXPECT_EQ(encode(urlEncodeText, 20, "a b"), "a%20b");
  EXPECT_EQ(encode(urlEncodeText, 20, "\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(encode(urlEncodeText, 20, "x/y?z=1&w"), "x%2fy%3fz%3d1%26w");
  // A null buffer asks for the size needed in the worst case: 4 characters times 3, plus the
  // terminator, is 13.
  EXPECT_EQ(urlEncodeText(nullptr, 0, "abcd", 4), 13u);
}

TEST(StringEncodeTest, UrlDecode) {
  // The plus turns into a space and %41 into A, while %g stays because g is not a hex digit.
  EXPECT_EQ(encode(urlDecodeText, 20, "a+b%41%g"), "a bA%g");
  // Decoding does not lengthen the text, so 4 characters plus the terminator are enough.
  EXPECT_EQ(urlDecodeText(nullptr, 0, "abcd", 4), 5u);
}

TEST(StringEncodeTest, Utf8) {
  unsigned long value = 0;
  EXPECT_EQ(decodeUtf8Char("\xE2\x82\xAC", 3, &value), 3u);
  EXPECT_EQ(value, 0x20ACu);
  // The lead byte announces three bytes but two are given, so nothing is decoded.
  EXPECT_EQ(decodeUtf8Char("\xE2\x82", 2, &value), 0u);
  EXPECT_EQ(decodeUtf8Char("\xF0\x9F\x98\x80", 4, &value), 4u);
  EXPECT_EQ(value, 0x1F600u);
  // 0x28 is not a continuation byte, since those start with the bits 10.
  EXPECT_EQ(decodeUtf8Char("\xC3\x28", 2, &value), 0u);

  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(encodeUtf8Char(buffer, 2, 0x20AC), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(encodeUtf8Char(buffer, 4, 0x20AC), 3u);
  EXPECT_EQ(std::string(buffer, 3), "\xE2\x82\xAC");
  // Needs 22 bits, one more than a four-byte sequence can carry.
  EXPECT_EQ(encodeUtf8Char(buffer, 4, 0x200000), 0u);
}

TEST(StringEncodeTest, HexDigits) {
  unsigned char value = 0;
  EXPECT_EQ(hexDigitFor(11), 'b');
  // Digits run from 0 to 15, and anything above gives this marker.
  EXPECT_EQ(hexDigitFor(16), '!');
  EXPECT_TRUE(hexDigitValue('F', &value));
  EXPECT_EQ(value, 15);
  EXPECT_FALSE(hexDigitValue('g', &value));
}

TEST(StringEncodeTest, ToHexAndBack) {
  const char bytes[] = {0x01, static_cast<char>(0xAB)};
  char text[6];
  // Two bytes take four digits, one delimiter and the terminator, so 5 is one too few.
  EXPECT_EQ(toHexWithDelimiter(text, 5, bytes, 2, ':'), 0u);
  EXPECT_EQ(toHexWithDelimiter(text, 6, bytes, 2, ':'), 5u);
  EXPECT_STREQ(text, "01:ab");
  EXPECT_EQ(toHexWithDelimiter(bytes, 2, ':'), "01:ab");
  EXPECT_EQ(toHex(std::string(bytes, 2)), "01ab");
  EXPECT_EQ(toHex(bytes, 0), "");

  char decoded[4] = {};
  EXPECT_EQ(fromHexWithDelimiter(decoded, 4, std::string("01:ab"), ':'), 2u);
  EXPECT_EQ(std::string(decoded, 2), std::string(bytes, 2));
  // A delimiter must be followed by another pair of digits. The cases below fail on a character
  // that is not a hex digit and on an odd number of digits.
  EXPECT_EQ(fromHexWithDelimiter(decoded, 4, std::string("01:ab:"), ':'), 0u);
  EXPECT_EQ(fromHex(decoded, 4, "0G", 2), 0u);
  EXPECT_EQ(fromHex(decoded, 4, "abc", 3), 0u);
  EXPECT_EQ(fromHex(decoded, 1, "abcd", 4), 0u);  // Buffer too small.
  EXPECT_EQ(fromHex(decoded, 4, "ABcd", 4), 2u);
}

TEST(StringEncodeTest, NoUnsafeFileNameCharsHere) {
  EXPECT_STREQ(unsafeFileNameChars(), "");
}

}  // namespace
}  // namespace vlto_rtc_test
