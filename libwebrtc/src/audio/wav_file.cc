/*
 * Turns a WAVE file into mono 16-bit samples, and writes 16-bit samples out as one. Reading walks
 * the chunks in file order: the fmt chunk has to come before the data chunk, whose bytes are
 * loaded at once and averaged across channels, and the walk ends there. Writing starts with a
 * header holding placeholder sizes, counts the audio bytes as they go out, and returns to fill in
 * the sizes on close. Numbers are put together byte by byte in little-endian order, whatever the
 * host uses.
 */
#include "audio/wav_file.h"

#include <array>
#include <cstring>
#include <fstream>
#include <limits>

namespace libwebrtc {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFmtChunkMinimumSize = 16;
// 12 bytes of RIFF header, 8 + 16 of fmt chunk and 8 of data chunk header; the audio starts right
// after.
constexpr uint32_t kHeaderBytes = 44;
// Longer files are refused rather than read into memory: an hour of 48 kHz.
constexpr uint32_t kMaximumDataBytes = 48000u * 2 * 2 * 3600;

struct WavFormat {
  int channels = 0;
  int sample_rate = 0;
  int bits_per_sample = 0;
};

// The top byte is widened to unsigned first, since 0x80 or more shifted by 24 does not fit an int.
// Bytes 80 BB 00 00 give 0xBB80, or 48000.
uint32_t u32At(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t u16At(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void putU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

// Expects the stream just past the chunk's 8-byte header and leaves it at the next chunk: with a
// size of 18 it reads 16 bytes and skips 2, with 17 it skips 1 and the pad byte. The caller adds
// the path to `error`.
bool readFmtChunk(std::ifstream& in, uint32_t size, WavFormat& format, std::string& error) {
  std::array<char, kFmtChunkMinimumSize> fmt{};
  if (size < fmt.size() || !in.read(fmt.data(), fmt.size())) {
    error = "short fmt chunk";
    return false;
  }
  in.seekg(size - fmt.size() + (size & 1), std::ios::cur);
  format.channels = u16At(&fmt[2]);
  format.sample_rate = static_cast<int>(u32At(&fmt[4]));
  format.bits_per_sample = u16At(&fmt[14]);
  // mixDown() divides by the channel count and the sample width, so zero must not pass here. A
  // rate above the int range has turned negative and is refused too.
  if (u16At(&fmt[0]) != kFormatPcm || format.channels < 1 || format.sample_rate < 1 ||
      (format.bits_per_sample != 8 && format.bits_per_sample != 16)) {
    error = "not 8- or 16-bit PCM";
    return false;
  }
  return true;
}

// Both widths come out on the 16-bit scale: an 8-bit 0 gives -32768, 128 gives 0 and 255 gives
// 32512.
int sampleAt(const std::vector<char>& data, size_t index, int bits_per_sample) {
  if (bits_per_sample == 8) {
    return (static_cast<uint8_t>(data[index]) - 128) << 8;  // 8-bit WAVE is unsigned
  }
  return static_cast<int16_t>(u16At(&data[index * 2]));
}

void mixDown(const std::vector<char>& data, const WavFormat& format, WavAudio& audio) {
  const size_t bytes_per_sample = static_cast<size_t>(format.bits_per_sample / 8);
  // The divisions drop an incomplete last frame: 10 bytes of 16-bit stereo make 2 frames and leave
  // 2 bytes unused.
  const size_t frames = data.size() / bytes_per_sample / format.channels;
  audio.samples.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    // An int holds the sum even for 65535 channels at -32768, which is -2147450880.
    int sum = 0;
    for (int channel = 0; channel < format.channels; ++channel) {
      sum += sampleAt(data, frame * format.channels + channel, format.bits_per_sample);
    }
    audio.samples[frame] = static_cast<int16_t>(sum / format.channels);
  }
}

}  // namespace

// `audio` is changed only on success; a data chunk of size 0 succeeds with no samples.
bool readWavFile(const std::string& path, WavAudio& audio, std::string& error) {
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
  WavFormat format;
  bool have_format = false;
  std::array<char, 8> header{};
  // A data chunk met before the fmt chunk is skipped like an unknown one, as its samples could not
  // be interpreted yet.
  while (in.read(header.data(), header.size())) {
    const uint32_t size = u32At(&header[4]);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      if (!readFmtChunk(in, size, format, error)) {
        error += ": " + path;
        return false;
      }
      have_format = true;
    } else if (std::memcmp(header.data(), "data", 4) == 0 && have_format) {
      // Checked before the allocation, because the size is whatever the file claims.
      if (size > kMaximumDataBytes) {
        error = "too long to play: " + path;
        return false;
      }
      std::vector<char> data(size);
      in.read(data.data(), size);
      data.resize(static_cast<size_t>(in.gcount()));  // a cut-off file plays what it has
      audio.sample_rate = format.sample_rate;
      mixDown(data, format, audio);
      return true;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);  // chunks are padded to even sizes
    }
  }
  error = "no format or data chunk: " + path;
  return false;
}

WavWriter::~WavWriter() {
  close();
}

bool WavWriter::open(const std::string& path, int sample_rate, int channels) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    return false;
  }
  sample_rate_ = sample_rate;
  channels_ = channels;
  data_bytes_ = 0;
  // Sizes of a stream of unknown length until close() sets them.
  std::array<uint8_t, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  putU32(&header[4], std::numeric_limits<uint32_t>::max());
  std::memcpy(&header[8], "WAVEfmt ", 8);
  putU32(&header[16], kFmtChunkMinimumSize);
  putU16(&header[20], kFormatPcm);
  putU16(&header[22], static_cast<uint16_t>(channels));
  putU32(&header[24], static_cast<uint32_t>(sample_rate));
  putU32(&header[28], static_cast<uint32_t>(sample_rate * channels * 2));
  putU16(&header[32], static_cast<uint16_t>(channels * 2));
  putU16(&header[34], 16);
  std::memcpy(&header[36], "data", 4);
  // The RIFF size also counts the 36 header bytes after its own field, so the data placeholder is
  // smaller by that much.
  putU32(&header[40], std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8));
  std::fwrite(header.data(), 1, header.size(), file_);
  return true;
}

void WavWriter::write(const int16_t* samples, size_t count) {
  if (file_ == nullptr) {
    return;
  }
  const size_t values = count * static_cast<size_t>(channels_);
  std::vector<uint8_t> bytes(values * 2);
  for (size_t i = 0; i < values; ++i) {
    putU16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
  }
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  data_bytes_ += static_cast<uint32_t>(written);
  std::fflush(file_);  // a reader of a file still being written sees whole frames
}

void WavWriter::close() {
  if (file_ == nullptr) {
    return;
  }
  std::array<uint8_t, 4> size{};
  // Where seeking fails, as on a pipe, the placeholders stay. Otherwise 96000 audio bytes give
  // 96036 at offset 4 and 96000 at offset 40.
  if (std::fseek(file_, 4, SEEK_SET) == 0) {
    putU32(size.data(), kHeaderBytes - 8 + data_bytes_);
    std::fwrite(size.data(), 1, size.size(), file_);
    std::fseek(file_, 40, SEEK_SET);
    putU32(size.data(), data_bytes_);
    std::fwrite(size.data(), 1, size.size(), file_);
  }
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace libwebrtc
