/*
 * Converts between integers and bytes by shifting, so results don't depend on the host's byte
 * order or on alignment. The readers check no length: the caller must supply two, three or four
 * readable bytes. The writers append to the vector's end.
 */
#ifndef LIBWEBRTC_SRC_RTP_BYTE_IO_H_
#define LIBWEBRTC_SRC_RTP_BYTE_IO_H_

#include <cstdint>
#include <vector>

namespace libwebrtc {

// Big-endian (network order) reads and writes of the RTP and RTCP fields.
inline uint16_t readU16(const uint8_t* data) {
  return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

inline uint32_t readU24(const uint8_t* data) {
  return (static_cast<uint32_t>(data[0]) << 16) | (data[1] << 8) | data[2];
}

inline uint32_t readU32(const uint8_t* data) {
  // The cast precedes the shift by 24 because a first byte of 0x80 or more wouldn't fit a signed
  // int.
  return (static_cast<uint32_t>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
}

inline void appendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Drops the top eight bits: 0x01020304 is written as 02 03 04.
inline void appendU24(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  appendU16(out, static_cast<uint16_t>(value >> 16));
  appendU16(out, static_cast<uint16_t>(value));
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_BYTE_IO_H_
