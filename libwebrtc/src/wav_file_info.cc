/*
 * Finds the sample format and data length of a WAVE file by walking its chunks, without loading
 * the samples. After the 12-byte RIFF header, read takes one 8-byte chunk header at a time, skips
 * chunks it does not know and succeeds at the data chunk, which must follow the format chunk. On
 * failure info may be partly filled.
 */
#include "wav_file_info.h"

#include <array>
#include <cstring>
#include <fstream>

namespace libwebrtc {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFmtChunkMinimumSize = 16;

// Unsigned bytes prevent sign extension, and the cast keeps a top byte of 0x80 or more from
// overflowing int. The bytes 44 AC 00 00 give 44100.
uint32_t u32At(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t u16At(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Expects the stream just past the chunk header and, on success, leaves it at the next chunk.
bool readFmtChunk(std::ifstream& in, uint32_t size, WavFileInfo& info, std::string& error) {
  std::array<char, kFmtChunkMinimumSize> fmt{};
  if (size < fmt.size() || !in.read(fmt.data(), fmt.size())) {
    error = "short fmt chunk";
    return false;
  }
  // Skips any extension and the padding byte: size 18 skips 2 bytes, and size 17 skips 1 + 1.
  in.seekg(size - fmt.size() + (size & 1), std::ios::cur);
  info.channels = u16At(&fmt[2]);
  info.sample_rate = static_cast<int>(u32At(&fmt[4]));
  info.bits_per_sample = u16At(&fmt[14]);
  if (u16At(&fmt[0]) != kFormatPcm || info.channels < 1 || info.sample_rate < 1 ||
      (info.bits_per_sample != 8 && info.bits_per_sample != 16)) {
    error = "not 8- or 16-bit PCM";
    return false;
  }
  return true;
}

}  // namespace

int64_t WavFileInfo::durationMs() const {
  // At 44100 Hz, 2 channels and 16 bits this is 176400, so 441000 data bytes last 2500 ms. A
  // default-made info gives 0 here and a duration of 0.
  const int64_t bytes_per_second =
      static_cast<int64_t>(sample_rate) * channels * (bits_per_sample / 8);
  return bytes_per_second > 0 ? static_cast<int64_t>(data_bytes) * 1000 / bytes_per_second : 0;
}

bool WavFileInfo::read(const std::string& path, WavFileInfo& info, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 12> riff{};
  if (!in || !in.read(riff.data(), riff.size())) {
    error = "cannot read " + path;
    return false;
  }
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(&riff[8], "WAVE", 4) != 0) {
    error = "not a WAVE file: " + path;
    return false;
  }
  bool have_format = false;
  std::array<char, 8> header{};
  while (in.read(header.data(), header.size())) {
    const uint32_t size = u32At(&header[4]);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      if (!readFmtChunk(in, size, info, error)) {
        error += ": " + path;
        return false;
      }
      have_format = true;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      // Without a format the data length means nothing, so the search ends in the error below.
      if (!have_format) {
        break;
      }
      info.data_bytes = size;
      return true;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);  // chunks are padded to even sizes
    }
  }
  error = "no format or data chunk: " + path;
  return false;
}

}  // namespace libwebrtc
