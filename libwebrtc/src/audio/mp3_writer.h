#ifndef LIBWEBRTC_SRC_AUDIO_MP3_WRITER_H_
#define LIBWEBRTC_SRC_AUDIO_MP3_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_file_writer.h"

struct lame_global_struct;

namespace libwebrtc {

// Encodes 16-bit frames into an MP3 file (libmp3lame, constant bit rate:
// 64 kbit/s mono, 128 kbit/s stereo). Closing writes the Info tag over the
// file's first frame, so players know its exact length.
class Mp3Writer : public AudioFileWriter {
 public:
  Mp3Writer() = default;
  ~Mp3Writer() override;
  Mp3Writer(const Mp3Writer&) = delete;
  Mp3Writer& operator=(const Mp3Writer&) = delete;

  bool open(const std::string& path, int sample_rate, int channels) override;
  void write(const int16_t* samples, size_t count) override;
  void close() override;
  bool isOpen() const override { return file_ != nullptr; }
  int sampleRate() const override { return sample_rate_; }

 private:
  bool startEncoder(int sample_rate, int channels);
  void writeEncoded(int bytes);

  std::FILE* file_ = nullptr;
  lame_global_struct* encoder_ = nullptr;  // owned
  int sample_rate_ = 0;
  int channels_ = 0;
  std::vector<unsigned char> encoded_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_MP3_WRITER_H_
