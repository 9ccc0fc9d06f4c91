/*
 * Writes interleaved 16-bit samples to a WAVE file behind the AudioFileWriter interface. open()
 * puts down a complete header with placeholder sizes, write() appends frames and adds to the byte
 * count, and close() uses that count to correct the header. The destructor and open() both go
 * through close(), so a file in progress is finished before the writer goes away or starts
 * another.
 */
#include "audio/wav_writer.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace libwebrtc {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFmtChunkMinimumSize = 16;
constexpr uint32_t kHeaderBytes = 44;

void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void putU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

WavWriter::~WavWriter() {
  close();
}

// After a failure the writer is closed, though sampleRate() still gives the rate of the file
// before.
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
  // Bytes per second: 48000 Hz in stereo gives 192000.
  putU32(&header[28], static_cast<uint32_t>(sample_rate * channels * 2));
  putU16(&header[32], static_cast<uint16_t>(channels * 2));
  putU16(&header[34], 16);
  std::memcpy(&header[36], "data", 4);
  putU32(&header[40], std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8));
  std::fwrite(header.data(), 1, header.size(), file_);
  return true;
}

void WavWriter::write(const int16_t* samples, size_t count) {
  if (file_ == nullptr) {
    return;
  }
  // `count` is in frames, so 480 stereo frames are 960 values and 1920 bytes.
  const size_t values = count * static_cast<size_t>(channels_);
  std::vector<uint8_t> bytes(values * 2);
  for (size_t i = 0; i < values; ++i) {
    putU16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
  }
  // Counts what fwrite accepted, not what was asked, so that a short write does not make the
  // header promise audio that is missing.
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  data_bytes_ += static_cast<uint32_t>(written);
  std::fflush(file_);  // a reader of a file still being written sees whole frames
}

void WavWriter::close() {
  // Makes a second close() harmless, such as the destructor's after an explicit one.
  if (file_ == nullptr) {
    return;
  }
  std::array<uint8_t, 4> size{};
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
