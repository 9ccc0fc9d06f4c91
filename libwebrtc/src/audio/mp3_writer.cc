/*
 * Feeds frames through libmp3lame and writes the encoded bytes to the file as they come. Once
 * open() has returned, the file and the encoder exist together or not at all, so the other methods
 * test only the file. Both the destructor and open() go through close(), which completes a file
 * still open.
 */
#include "audio/mp3_writer.h"

#include <lame/lame.h>

namespace libwebrtc {

namespace {

constexpr int kMonoKbps = 64;
constexpr int kStereoKbps = 128;
// libmp3lame's own bound of the output of one encode call.
size_t encodedBound(size_t frames) {
  return frames * 5 / 4 + 7200;
}

}  // namespace

Mp3Writer::~Mp3Writer() {
  close();
}

bool Mp3Writer::open(const std::string& path, int sample_rate, int channels) {
  close();
  if (!startEncoder(sample_rate, channels)) {
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  // The encoder is released here because close() returns early without a file and would leak it.
  if (file_ == nullptr) {
    lame_close(encoder_);
    encoder_ = nullptr;
    return false;
  }
  sample_rate_ = sample_rate;
  channels_ = channels;
  return true;
}

bool Mp3Writer::startEncoder(int sample_rate, int channels) {
  encoder_ = lame_init();
  if (encoder_ == nullptr) {
    return false;
  }
  lame_set_in_samplerate(encoder_, sample_rate);
  lame_set_num_channels(encoder_, channels);
  lame_set_mode(encoder_, channels == 1 ? MONO : STEREO);
  lame_set_brate(encoder_, channels == 1 ? kMonoKbps : kStereoKbps);
  lame_set_quality(encoder_, 5);
  if ((channels != 1 && channels != 2) || lame_init_params(encoder_) < 0) {
    lame_close(encoder_);
    encoder_ = nullptr;
    return false;
  }
  return true;
}

void Mp3Writer::write(const int16_t* samples, size_t count) {
  if (file_ == nullptr || count == 0) {
    return;
  }
  encoded_.resize(encodedBound(count));
  const int frames = static_cast<int>(count);
  const int size = static_cast<int>(encoded_.size());
  // lame takes non-const buffers it does not write to.
  auto* pcm = const_cast<short*>(samples);
  // `frames` counts samples per channel. In mono the same buffer serves as left and right.
  const int bytes =
      channels_ == 1 ? lame_encode_buffer(encoder_, pcm, pcm, frames, encoded_.data(), size)
                     : lame_encode_buffer_interleaved(encoder_, pcm, frames, encoded_.data(), size);
  writeEncoded(bytes);
}

void Mp3Writer::writeEncoded(int bytes) {
  // Zero is normal, as lame holds samples back until it can complete a frame; negative values are
  // error codes.
  if (bytes > 0) {
    std::fwrite(encoded_.data(), 1, static_cast<size_t>(bytes), file_);
    std::fflush(file_);
  }
}

void Mp3Writer::close() {
  if (file_ == nullptr) {
    return;
  }
  encoded_.resize(encodedBound(0));
  writeEncoded(lame_encode_flush(encoder_, encoded_.data(), static_cast<int>(encoded_.size())));
  encoded_.resize(encodedBound(0));
  // Fetched after the flush, so that the tag counts the last frames too. A result larger than the
  // buffer is the size needed, with nothing copied, hence the check below.
  const size_t tag = lame_get_lametag_frame(encoder_, encoded_.data(), encoded_.size());
  if (tag > 0 && tag <= encoded_.size() && std::fseek(file_, 0, SEEK_SET) == 0) {
    std::fwrite(encoded_.data(), 1, tag, file_);
  }
  std::fclose(file_);
  file_ = nullptr;
  lame_close(encoder_);
  encoder_ = nullptr;
}

}  // namespace libwebrtc
