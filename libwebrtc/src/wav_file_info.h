#ifndef LIBWEBRTC_SRC_WAV_FILE_INFO_H_
#define LIBWEBRTC_SRC_WAV_FILE_INFO_H_

#include <cstdint>
#include <string>

namespace libwebrtc {

// The format of a RIFF/WAVE file with PCM samples.
struct WavFileInfo {
  int channels = 0;
  int sample_rate = 0;
  int bits_per_sample = 0;
  uint32_t data_bytes = 0;

  int64_t durationMs() const;

  // Reads the header chunks of `path`; false with the reason in `error`
  // for a file that cannot be read or is not 8- or 16-bit PCM WAVE.
  static bool read(const std::string& path, WavFileInfo& info, std::string& error);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_WAV_FILE_INFO_H_
