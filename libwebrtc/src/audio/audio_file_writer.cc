/*
 * Picks the writer for a file by the ending of its path alone; the file is not touched until the
 * writer is opened.
 */
#include "audio/audio_file_writer.h"

#include <algorithm>
#include <cctype>

#include "audio/mp3_writer.h"
#include "audio/wav_writer.h"

namespace libwebrtc {

namespace {

bool endsWithMp3(const std::string& path) {
  const std::string extension = ".mp3";
  // Without this check `path.end() - 4` could point before the start of a short path.
  if (path.size() < extension.size()) {
    return false;
  }
  return std::equal(extension.begin(), extension.end(), path.end() - 4, [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::unique_ptr<AudioFileWriter> makeAudioFileWriter(const std::string& path) {
  if (endsWithMp3(path)) {
    return std::make_unique<Mp3Writer>();
  }
  return std::make_unique<WavWriter>();
}

}  // namespace libwebrtc
