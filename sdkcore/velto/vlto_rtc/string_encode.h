#ifndef VELTO_VLTO_RTC_STRING_ENCODE_H_
#define VELTO_VLTO_RTC_STRING_ENCODE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlto_rtc {

// The text-producing buffer encoders write a terminating zero after their
// output, never write past `bufferLength`, and return the number of bytes
// written before the zero (a buffer length of 0 writes nothing). Output that
// does not fit ends before the first character whose expansion would not fit.

// Precedes every character in `illegal` (and the zero byte) and the escape
// character itself with the escape character.
size_t escapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                  const char* illegal, char escape);
size_t unescapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                    char escape);
// Like escapeText, writing the escape character and two hex digits instead.
size_t hexEscapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                     const char* illegal, char escape);
size_t hexUnescapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                       char escape);
// Characters not allowed in a file name on this platform.
const char* unsafeFileNameChars();
// With a null buffer: the size a buffer needs.
size_t urlEncodeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength);
size_t urlDecodeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength);

// Length of the UTF-8 sequence at the start of `source` (1 to 4), or 0 when it
// is incomplete. Overlong forms and surrogates are not rejected.
size_t decodeUtf8Char(const char* source, size_t sourceLength, unsigned long* value);
// Bytes written (1 to 4), or 0 when the value is above 0x1FFFFF or does not
// fit; writes no terminating zero.
size_t encodeUtf8Char(char* buffer, size_t bufferLength, unsigned long value);

// Lower-case digit for 0..15, '!' otherwise.
char hexDigitFor(unsigned char value);
bool hexDigitValue(char character, unsigned char* value);

size_t toHex(char* buffer, size_t bufferLength, const char* source, size_t count);
// `delimiter` 0: none.
size_t toHexWithDelimiter(char* buffer, size_t bufferLength, const char* source, size_t count,
                          char delimiter);
std::string toHex(const char* source, size_t count);
std::string toHex(const std::string& bytes);
std::string toHexWithDelimiter(const char* source, size_t count, char delimiter);

// Decoded byte count, 0 on malformed input or a too small buffer (bytes
// already written stay written).
size_t fromHex(char* buffer, size_t bufferLength, const char* source, size_t sourceLength);
size_t fromHexWithDelimiter(char* buffer, size_t bufferLength, const char* source,
                            size_t sourceLength, char delimiter);
size_t fromHexWithDelimiter(char* buffer, size_t bufferLength, const std::string& source,
                            char delimiter);

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_STRING_ENCODE_H_
