/*
 * Packs and unpacks the four-byte telephone-event payload and maps keypad characters to event
 * codes.
 */
#include "rtp/dtmf_event.h"

#include <cctype>

#include "rtp/byte_io.h"

namespace libwebrtc {

bool DtmfEvent::parse(const uint8_t* payload, size_t size, DtmfEvent& event) {
  if (size < kSize) {
    return false;
  }
  event.code = payload[0];
  event.end = (payload[1] & 0x80) != 0;
  // Bit 0x40 is ignored here, and write() leaves it zero.
  event.volume = payload[1] & 0x3F;
  event.duration = readU16(payload + 2);
  return true;
}

// The caller must provide kSize writable bytes.
void DtmfEvent::write(uint8_t* payload) const {
  payload[0] = code;
  payload[1] = static_cast<uint8_t>((end ? 0x80 : 0) | (volume & 0x3F));
  payload[2] = static_cast<uint8_t>(duration >> 8);
  payload[3] = static_cast<uint8_t>(duration);
}

int dtmfCodeOf(char tone) {
  if (tone >= '0' && tone <= '9') {
    return tone - '0';
  }
  // toupper() is undefined for most negative values, hence the cast.
  switch (std::toupper(static_cast<unsigned char>(tone))) {
    case '*':
      return 10;
    case '#':
      return 11;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      // For 'c' this gives 12 + 67 - 65 = 14.
      return 12 + std::toupper(static_cast<unsigned char>(tone)) - 'A';
    default:
      return -1;
  }
}

}  // namespace libwebrtc
