/*
 * Converts bytes to and from escaped, URL-encoded, UTF-8 and hexadecimal text in caller-supplied
 * buffers. The escaping and URL functions each pass a step function to copyPieces, which handles
 * space and termination, so a short buffer yields a shortened result. The hex functions check the
 * space first and return 0 instead of a partial length. Only the text producers end their output
 * with a zero; the UTF-8 and fromHex functions do not, and returned lengths leave the zero out.
 */
#include "velto/vlto_rtc/string_encode.h"

#include <cstring>

namespace vlto_rtc {
namespace {

const char kHexDigits[] = "0123456789abcdef";

// What one step of an encoder makes of the source at its position.
struct Piece {
  // Three bytes hold the longest piece, an escape character and two hex digits.
  char bytes[3];
  size_t length;    // Output bytes.
  size_t consumed;  // Source bytes.
};

Piece copied(char character) {
  return Piece{{character, 0, 0}, 1, 1};
}

Piece escaped(char escape, char character) {
  return Piece{{escape, character, 0}, 2, 1};
}

Piece hexEscaped(char escape, char character) {
  const auto byte = static_cast<unsigned char>(character);
  return Piece{{escape, hexDigitFor(byte >> 4), hexDigitFor(byte & 0xF)}, 3, 1};
}

// The copying rule of every buffer encoder: stop before a piece that would not
// fit together with the terminating zero.
template <typename Step>
size_t copyPieces(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                  Step step) {
  // Without room for even the terminating zero, the buffer is left untouched.
  if (bufferLength == 0) {
    return 0;
  }
  size_t out = 0;
  size_t position = 0;
  while (position < sourceLength && out + 1 < bufferLength) {
    const Piece piece = step(source + position, sourceLength - position);
    // Pieces are not split. With 5 bytes of buffer and 2 written, "%20" would need 2 + 3 + 1 = 6,
    // so the output ends at 2.
    if (out + piece.length + 1 > bufferLength) {
      break;
    }
    std::memcpy(buffer + out, piece.bytes, piece.length);
    out += piece.length;
    position += piece.consumed;
  }
  buffer[out] = 0;
  return out;
}

// The escape character itself counts as illegal, so that unescaping can tell it from a real
// escape. strchr also matches the terminating zero of `illegal`, so a zero byte is escaped too.
bool needsEscape(char character, const char* illegal, char escape) {
  return character == escape || std::strchr(illegal, character) != nullptr;
}

// "%xx" or "<escape>xx" at the start of `source`, when both digits are there.
bool decodeHexPair(const char* source, size_t remaining, char* byte) {
  // The length test comes first, so source[1] and source[2] are read only when present. On failure
  // `byte` keeps its value.
  unsigned char high = 0;
  unsigned char low = 0;
  if (remaining < 3 || !hexDigitValue(source[1], &high) || !hexDigitValue(source[2], &low)) {
    return false;
  }
  *byte = static_cast<char>((high << 4) | low);
  return true;
}

// Control characters, the space and the listed punctuation are unsafe. Bytes from 0x80 up are not,
// so UTF-8 sequences pass through the URL encoder unchanged.
bool isUrlUnsafe(unsigned char byte) {
  static const char kUnsafe[] = "\"#$%&+,/:;<=>?@[\\]^`{|}\x7f";
  return byte <= 0x20 || (byte < 0x80 && std::strchr(kUnsafe, byte) != nullptr);
}

bool isContinuationByte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length without the terminating zero: 3 bytes give 8 characters with a delimiter and 6 without.
// The zero case is separate because 0 * 3 - 1 would wrap around.
size_t hexTextLength(size_t count, char delimiter) {
  if (count == 0) {
    return 0;
  }
  return delimiter != 0 ? count * 3 - 1 : count * 2;
}

}  // namespace

// With ',' illegal and '\' as the escape, "a,b" becomes "a\,b" and the result is 4.
size_t escapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                  const char* illegal, char escape) {
  return copyPieces(buffer, bufferLength, source, sourceLength, [&](const char* at, size_t) {
    return needsEscape(*at, illegal, escape) ? escaped(escape, *at) : copied(*at);
  });
}

size_t unescapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                    char escape) {
  return copyPieces(buffer, bufferLength, source, sourceLength, [&](const char* at, size_t left) {
    // An escape character that ends the source has nothing to protect and is copied as it is.
    if (*at == escape && left > 1) {
      return Piece{{at[1], 0, 0}, 1, 2};
    }
    return copied(*at);
  });
}

size_t hexEscapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                     const char* illegal, char escape) {
  return copyPieces(buffer, bufferLength, source, sourceLength, [&](const char* at, size_t) {
    return needsEscape(*at, illegal, escape) ? hexEscaped(escape, *at) : copied(*at);
  });
}

// An escape character without two hex digits after it is kept as plain text, and decoding goes on
// with the next character.
size_t hexUnescapeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength,
                       char escape) {
  return copyPieces(buffer, bufferLength, source, sourceLength, [&](const char* at, size_t left) {
    char byte = 0;
    if (*at == escape && decodeHexPair(at, left, &byte)) {
      return Piece{{byte, 0, 0}, 1, 3};
    }
    return copied(*at);
  });
}

const char* unsafeFileNameChars() {
  return "";
}

size_t urlEncodeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength) {
  // A null buffer asks for a sufficient size: every byte may grow to three, plus the zero, so 5
  // source bytes give 16. Unlike the written length, this size includes the terminator.
  if (buffer == nullptr) {
    return sourceLength * 3 + 1;
  }
  return copyPieces(buffer, bufferLength, source, sourceLength, [](const char* at, size_t) {
    return isUrlUnsafe(static_cast<unsigned char>(*at)) ? hexEscaped('%', *at) : copied(*at);
  });
}

size_t urlDecodeText(char* buffer, size_t bufferLength, const char* source, size_t sourceLength) {
  // Decoding never lengthens the text, so the source length plus the terminating zero is enough.
  if (buffer == nullptr) {
    return sourceLength + 1;
  }
  return copyPieces(buffer, bufferLength, source, sourceLength, [](const char* at, size_t left) {
    char byte = 0;
    // A plus sign reads as a space, although urlEncodeText writes a space as "%20". A literal plus
    // survives because the encoder turns it into "%2b".
    if (*at == '+') {
      return copied(' ');
    }
    if (*at == '%' && decodeHexPair(at, left, &byte)) {
      return Piece{{byte, 0, 0}, 1, 3};
    }
    return copied(*at);
  });
}

// Returns the bytes used, or 0 with `value` untouched when the sequence is cut short or malformed.
// Each longer form is tried only after one more continuation byte has been checked. For example,
// C3 A9 gives (3 << 6) | 0x29 = 0xE9.
size_t decodeUtf8Char(const char* source, size_t sourceLength, unsigned long* value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  if (sourceLength >= 1 && bytes[0] < 0x80) {
    *value = bytes[0];
    return 1;
  }
  if (sourceLength < 2 || !isContinuationByte(bytes[1])) {
    return 0;
  }
  if ((bytes[0] & 0xE0) == 0xC0) {
    *value = ((bytes[0] & 0x1FUL) << 6) | (bytes[1] & 0x3F);
    return 2;
  }
  if (sourceLength < 3 || !isContinuationByte(bytes[2])) {
    return 0;
  }
  if ((bytes[0] & 0xF0) == 0xE0) {
    *value = ((bytes[0] & 0x0FUL) << 12) | ((bytes[1] & 0x3FUL) << 6) | (bytes[2] & 0x3F);
    return 3;
  }
  if (sourceLength < 4 || !isContinuationByte(bytes[3])) {
    return 0;
  }
  if ((bytes[0] & 0xF8) == 0xF0) {
    *value = ((bytes[0] & 0x07UL) << 18) | ((bytes[1] & 0x3FUL) << 12) |
             ((bytes[2] & 0x3FUL) << 6) | (bytes[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Returns the bytes written, or 0 when the value exceeds 0x1FFFFF or does not fit. A value whose
// short form lacks room falls through, but the later forms need still more room and fail as well.
// For example, 0x20AC becomes E2 82 AC.
size_t encodeUtf8Char(char* buffer, size_t bufferLength, unsigned long value) {
  auto continuation = [value](int shift) {
    return static_cast<char>(0x80 | ((value >> shift) & 0x3F));
  };
  if (value <= 0x7F && bufferLength >= 1) {
    buffer[0] = static_cast<char>(value);
    return 1;
  }
  if (value <= 0x7FF && bufferLength >= 2) {
    buffer[0] = static_cast<char>(0xC0 | (value >> 6));
    buffer[1] = continuation(0);
    return 2;
  }
  if (value <= 0xFFFF && bufferLength >= 3) {
    buffer[0] = static_cast<char>(0xE0 | (value >> 12));
    buffer[1] = continuation(6);
    buffer[2] = continuation(0);
    return 3;
  }
  if (value <= 0x1FFFFF && bufferLength >= 4) {
    buffer[0] = static_cast<char>(0xF0 | (value >> 18));
    buffer[1] = continuation(12);
    buffer[2] = continuation(6);
    buffer[3] = continuation(0);
    return 4;
  }
  return 0;
}

char hexDigitFor(unsigned char value) {
  return value < 16 ? kHexDigits[value] : '!';
}

// Accepts both letter cases, though hexDigitFor produces lower case only. `value` is set only on
// success.
bool hexDigitValue(char character, unsigned char* value) {
  if (character >= '0' && character <= '9') {
    *value = static_cast<unsigned char>(character - '0');
  } else if (character >= 'a' && character <= 'f') {
    *value = static_cast<unsigned char>(character - 'a' + 10);
  } else if (character >= 'A' && character <= 'F') {
    *value = static_cast<unsigned char>(character - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

size_t toHex(char* buffer, size_t bufferLength, const char* source, size_t count) {
  return toHexWithDelimiter(buffer, bufferLength, source, count, 0);
}

size_t toHexWithDelimiter(char* buffer, size_t bufferLength, const char* source, size_t count,
                          char delimiter) {
  // With a delimiter, the place after the last byte goes to the terminating zero: 3 bytes need 9,
  // or 7 without one. For a count of 0 this can be 0, hence the separate test for an empty buffer.
  const size_t needed = delimiter != 0 ? count * 3 : count * 2 + 1;
  if (bufferLength == 0 || bufferLength < needed) {
    return 0;
  }
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(source[i]);
    if (delimiter != 0 && i > 0) {
      buffer[out++] = delimiter;
    }
    buffer[out++] = hexDigitFor(byte >> 4);
    buffer[out++] = hexDigitFor(byte & 0xF);
  }
  buffer[out] = 0;
  return out;
}

std::string toHex(const char* source, size_t count) {
  return toHexWithDelimiter(source, count, 0);
}

std::string toHex(const std::string& bytes) {
  return toHex(bytes.data(), bytes.size());
}

std::string toHexWithDelimiter(const char* source, size_t count, char delimiter) {
  // The extra character gives the buffer version room for its terminating zero; the resize then
  // cuts it off.
  std::string text(hexTextLength(count, delimiter) + 1, '\0');
  text.resize(toHexWithDelimiter(&text[0], text.size(), source, count, delimiter));
  return text;
}

size_t fromHex(char* buffer, size_t bufferLength, const char* source, size_t sourceLength) {
  return fromHexWithDelimiter(buffer, bufferLength, source, sourceLength, 0);
}

size_t fromHexWithDelimiter(char* buffer, size_t bufferLength, const char* source,
                            size_t sourceLength, char delimiter) {
  // The last byte has no delimiter after it, so 8 characters give (8 + 1) / 3 = 3 bytes.
  const size_t needed = delimiter != 0 ? (sourceLength + 1) / 3 : sourceLength / 2;
  if (bufferLength == 0 || bufferLength < needed || sourceLength < 2) {
    return 0;
  }
  size_t out = 0;
  size_t position = 0;
  while (position < sourceLength) {
    unsigned char high = 0;
    unsigned char low = 0;
    // A single leftover digit fails before the character after it is read. Bytes decoded earlier
    // stay in the buffer even though the result is 0.
    if (sourceLength - position == 1 || !hexDigitValue(source[position], &high) ||
        !hexDigitValue(source[position + 1], &low)) {
      return 0;
    }
    buffer[out++] = static_cast<char>((high << 4) | low);
    position += 2;
    // A delimiter is skipped only when more text follows it. In "ab:" the colon stays as a single
    // leftover character, and the next pass rejects it.
    if (delimiter != 0 && sourceLength - position > 1) {
      if (source[position] != delimiter) {
        return 0;
      }
      ++position;
    }
  }
  return out;
}

size_t fromHexWithDelimiter(char* buffer, size_t bufferLength, const std::string& source,
                            char delimiter) {
  return fromHexWithDelimiter(buffer, bufferLength, source.data(), source.size(), delimiter);
}

}  // namespace vlto_rtc
