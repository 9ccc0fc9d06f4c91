#ifndef LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_WRITER_H_
#define LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace libwebrtc {

// Writes 16-bit audio frames into a file of one format. Used by one thread
// at a time.
class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;

  // False when the file cannot be created (or the format takes no such
  // rate or channel count).
  virtual bool open(const std::string& path, int sample_rate, int channels) = 0;
  // `count` frames of `channels` interleaved samples.
  virtual void write(const int16_t* samples, size_t count) = 0;
  // Completes the file; the writer may be opened again.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual int sampleRate() const = 0;
};

// An MP3 writer for a path ending in ".mp3" (any case), else a WAVE writer.
std::unique_ptr<AudioFileWriter> makeAudioFileWriter(const std::string& path);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_AUDIO_FILE_WRITER_H_
