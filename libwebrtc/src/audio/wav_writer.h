#ifndef LIBWEBRTC_SRC_AUDIO_WAV_WRITER_H_
#define LIBWEBRTC_SRC_AUDIO_WAV_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/audio_file_writer.h"

namespace libwebrtc {

// Writes 16-bit PCM frames into a WAVE file. The header's sizes are set
// when the writer closes, so a file still being written (or a pipe, which
// cannot be rewound) reads as a stream of unknown length. Used by one
// thread at a time.
class WavWriter : public AudioFileWriter {
 public:
  WavWriter() = default;
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, int sample_rate, int channels) override;
  void write(const int16_t* samples, size_t count) override;
  void close() override;
  bool isOpen() const override { return file_ != nullptr; }
  int sampleRate() const override { return sample_rate_; }

 private:
  std::FILE* file_ = nullptr;
  int sample_rate_ = 0;
  int channels_ = 0;
  uint32_t data_bytes_ = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_WAV_WRITER_H_
