#ifndef LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_READER_H_
#define LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace libwebrtc {

// The audio of a file, mixed down to mono.
struct AudioClip {
  int sample_rate = 0;
  std::vector<int16_t> samples;
};

// Reads a whole WAVE file (any PCM or float coding, through libsndfile) or
// MP3 file (through libmpg123), told apart by their first bytes. False with
// the reason and the path in `error` for a file that cannot be read, holds
// neither, holds no audio, lasts over an hour, or is an MP3 file that ends
// before the length its Info tag announces (a cut-off download).
bool readAudioFile(const std::string& path, AudioClip& clip, std::string& error);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_READER_H_
