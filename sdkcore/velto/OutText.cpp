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

}  // namespace Velto
