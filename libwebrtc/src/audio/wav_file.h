#ifndef LIBWEBRTC_SRC_AUDIO_WAV_FILE_H_
#define LIBWEBRTC_SRC_AUDIO_WAV_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace libwebrtc {

// The audio of a RIFF/WAVE file with 8- or 16-bit PCM samples, mixed down
// to mono.
struct WavAudio {
  int sample_rate = 0;
  std::vector<int16_t> samples;
};

// Reads the whole file; false with the reason in `error` for a file that
// cannot be read or is not 8- or 16-bit PCM WAVE.
bool readWavFile(const std::string& path, WavAudio& audio, std::string& error);

// Writes 16-bit PCM frames into a WAVE file. The header's sizes are set
// when the writer closes, so a file still being written (or a pipe, which
// cannot be rewound) reads as a stream of unknown length. Used by one
// thread at a time.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False when the file cannot be created.
  bool open(const std::string& path, int sample_rate, int channels);
  // `count` frames of `channels` interleaved samples.
  void write(const int16_t* samples, size_t count);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  int sampleRate() const { return sample_rate_; }

 private:
  std::FILE* file_ = nullptr;
  int sample_rate_ = 0;
  int channels_ = 0;
  uint32_t data_bytes_ = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_WAV_FILE_H_
