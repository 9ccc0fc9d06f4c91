#ifndef LIBWEBRTC_SRC_MEDIA_AUDIO_RECORDER_H_
#define LIBWEBRTC_SRC_MEDIA_AUDIO_RECORDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_file_writer.h"
#include "audio/resampler.h"

namespace libwebrtc {

// Writes mono or two-channel audio frames of any sample rate into a file at
// the rate it was opened with: MP3 for a path ending in ".mp3", else WAVE.
// Used by one thread at a time.
class AudioRecorder {
 public:
  // False when the file cannot be created.
  bool open(const std::string& path, int sample_rate, int channels);
  void close();
  bool isOpen() const { return writer_ && writer_->isOpen(); }

  // One mono frame.
  void write(const int16_t* samples, size_t count, int sample_rate);
  // Two mono frames of equal duration, written as left and right, or mixed
  // when the file is mono; a null frame is silence.
  void writePair(const int16_t* left, size_t left_count, int left_rate, const int16_t* right,
                 size_t right_count, int right_rate);

 private:
  // `samples` at the file's rate, through the resampler of `slot` when
  // `sample_rate` differs.
  const int16_t* converted(int slot, const int16_t* samples, size_t& count, int sample_rate);

  std::unique_ptr<AudioFileWriter> writer_;
  int channels_ = 1;
  std::unique_ptr<Resampler> resamplers_[2];
  std::vector<int16_t> converted_[2];
  std::vector<int16_t> silence_;
  std::vector<int16_t> interleaved_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_AUDIO_RECORDER_H_
