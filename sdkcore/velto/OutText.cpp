/*
 * Copies texts into host buffers under two rules, counted bytes or zero-terminated.
 */
#include "velto/OutText.h"

#include <algorithm>
#include <cstring>

namespace Velto {

void copyOutText(const std::string& text, char* buffer, uint32_t* length) {
  if (buffer != nullptr) {
    std::memcpy(buffer, text.data(), std::min<size_t>(*length, text.size()));
  }
  *length = static_cast<uint32_t>(text.size());
}

bool usableNameBuffer(const char* buffer, uint32_t size) {
  return buffer != nullptr && size >= 2;
}

void copyCutText(const char* text, char* out, uint32_t size) {
  std::strncpy(out, text, size);
  // strncpy adds no zero when the text fills size: "abcdef" with size 4 becomes "abc".
  out[size - 1] = '\0';
}

}  // namespace Velto
