#ifndef VELTO_OUTTEXT_H
#define VELTO_OUTTEXT_H

// The rule by which module operations hand a text to the host's buffer.

#include <cstdint>
#include <string>

namespace Velto {

// Copies min(*length, text size) bytes of text into buffer without a
// terminating zero and writes the full text size back into *length. A null
// buffer only reports the size. `length` must not be null.
void copyOutText(const std::string& text, char* buffer, uint32_t* length);

// Whether a device name or id buffer of the host can hold a character and
// its terminating zero.
bool usableNameBuffer(const char* buffer, uint32_t size);

// Up to size bytes of text into out, the rest zero-filled and the last byte
// always zero. out must be a usable name buffer.
void copyCutText(const char* text, char* out, uint32_t size);

}  // namespace Velto

#endif
