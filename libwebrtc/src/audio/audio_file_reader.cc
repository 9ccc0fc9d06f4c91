/*
 * Turns a whole audio file into mono 16-bit samples in memory. The first bytes of the file choose
 * between libsndfile, which delivers the audio in one call, and libmpg123, which is read chunk by
 * chunk; both paths end in mixDown, which appends to the clip. The readers report failure by
 * returning false with a short reason, and the outermost function adds the path once. The clip is
 * filled along the way, so after a failure it may hold a rate and part of the audio.
 */
#include "audio/audio_file_reader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

namespace libwebrtc {

namespace {

// Being 64 bits wide keeps the products with a sample rate from overflowing: 3600 * 768000 no
// longer fits a 32-bit int.
constexpr int64_t kMaximumSeconds = 3600;

enum class FileKind { kUnreadable, kWave, kMp3, kOther };

FileKind kindOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 12> head{};
  if (!in) {
    return FileKind::kUnreadable;
  }
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // A file shorter than 12 bytes leaves the rest of `head` zero; the checks on `read` keep each
  // comparison to bytes that were really read.
  const auto read = static_cast<size_t>(in.gcount());
  // Bytes 4 to 7 hold the RIFF size and are skipped. RF64 is the variant for files too large for
  // that 32-bit field.
  if (read >= 12 &&
      (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0) &&
      std::memcmp(&head[8], "WAVE", 4) == 0) {
    return FileKind::kWave;
  }
  // An ID3v2 tag, or the sync word of an MPEG audio frame (ISO 11172-3 2.4.1.3).
  if ((read >= 3 && std::memcmp(head.data(), "ID3", 3) == 0) ||
      (read >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) {
    return FileKind::kMp3;
  }
  return FileKind::kOther;
}

// Appends one sample per frame, the average of its channels. `channels` must be at least 1, and an
// incomplete last frame is dropped.
void mixDown(const std::vector<int16_t>& interleaved, int channels, std::vector<int16_t>& mono) {
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  const size_t start = mono.size();
  mono.resize(start + frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    // An int holds the sum where 16 bits would not: 32767 + 32767 is 65534, and the average 32767
    // fits again.
    int sum = 0;
    for (int channel = 0; channel < channels; ++channel) {
      sum += interleaved[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
    mono[start + frame] = static_cast<int16_t>(sum / channels);
  }
}

bool readWave(const std::string& path, AudioClip& clip, std::string& error) {
  // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                   sf_close);
  if (!file) {
    error = std::string("unreadable WAVE file (") + sf_strerror(nullptr) + ")";
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames <= 0) {
    error = "WAVE file without audio";
    return false;
  }
  // Checked before the buffer is allocated, as its size comes from the header's frame count. At
  // 44100 Hz the limit is 158760000 frames.
  if (info.frames > kMaximumSeconds * info.samplerate) {
    error = "too long to play";
    return false;
  }
  std::vector<int16_t> interleaved(static_cast<size_t>(info.frames) *
                                   static_cast<size_t>(info.channels));
  const sf_count_t frames = sf_readf_short(file.get(), interleaved.data(), info.frames);
  // The file may deliver fewer frames than its header says; without this cut the rest would play
  // as silence.
  interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
  clip.sample_rate = info.samplerate;
  clip.samples.clear();
  mixDown(interleaved, info.channels, clip.samples);
  if (clip.samples.empty()) {
    error = "WAVE file without audio";
    return false;
  }
  return true;
}

// libmpg123 set up for 16-bit output at whatever rate and channel count
// the stream has.
std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> newMp3Decoder() {
  int status = MPG123_OK;
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> decoder(mpg123_new(nullptr, &status),
                                                                   mpg123_delete);
  if (decoder) {
    mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the formats libmpg123 accepts by default, so that only the 16-bit ones added below
    // remain; decodeMp3 reads its output as int16_t.
    mpg123_format_none(decoder.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
      mpg123_format(decoder.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
  }
  return decoder;
}

// Appends the decoded stream to `mono` until it ends, fails or passes `limit` samples. The limit
// is tested after each chunk, so `mono` exceeds it by one chunk at most.
bool decodeMp3(mpg123_handle* decoder, int channels, int64_t limit, std::vector<int16_t>& mono,
               std::string& error) {
  std::vector<int16_t> chunk(16384);
  for (;;) {
    size_t bytes = 0;
    // libmpg123 counts in bytes, hence the factor of two here and the division by 2 below.
    const int status = mpg123_read(decoder, chunk.data(), chunk.size() * sizeof(int16_t), &bytes);
    std::vector<int16_t> decoded(chunk.begin(),
                                 chunk.begin() + static_cast<std::ptrdiff_t>(bytes / 2));
    // Mixed in before the status is looked at, since a call that ends the stream or fails can
    // still have delivered samples.
    mixDown(decoded, channels, mono);
    if (static_cast<int64_t>(mono.size()) > limit) {
      error = "too long to play";
      return false;
    }
    if (status == MPG123_DONE) {
      return true;
    }
    // This also stops at MPG123_NEW_FORMAT, a change of rate or channel count in mid-stream,
    // because `channels` and the clip's rate are fixed before the loop.
    if (status != MPG123_OK) {
      error = std::string("undecodable MP3 data (") + mpg123_strerror(decoder) + ")";
      return false;
    }
  }
}

bool readMp3(const std::string& path, AudioClip& clip, std::string& error) {
  auto decoder = newMp3Decoder();
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  // The order matters: the format is known only once the file is open, and asking for it takes up
  // the first format notice, which mpg123_read would otherwise return.
  if (!decoder || mpg123_open(decoder.get(), path.c_str()) != MPG123_OK ||
      mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK || rate < 1 ||
      channels < 1) {
    error = "no MP3 audio frame";
    return false;
  }
  // Only an Info tag (written by LAME and most encoders) tells the length
  // exactly; otherwise libmpg123 estimates it from the file's size.
  long encoder_delay = -1;
  mpg123_getstate(decoder.get(), MPG123_ENC_DELAY, &encoder_delay, nullptr);
  // Counted per channel, so it compares directly with the mono sample count. An unknown length is
  // negative and never exceeds it.
  const auto announced = static_cast<int64_t>(mpg123_length(decoder.get()));
  clip.sample_rate = static_cast<int>(rate);
  clip.samples.clear();
  if (!decodeMp3(decoder.get(), channels, kMaximumSeconds * rate, clip.samples, error)) {
    return false;
  }
  if (clip.samples.empty()) {
    error = "MP3 file without audio";
    return false;
  }
  // With 441000 samples announced and 300000 decoded the file is refused; decoding more than
  // announced is accepted.
  if (encoder_delay >= 0 && announced > static_cast<int64_t>(clip.samples.size())) {
    error = "cut-off MP3 file (" + std::to_string(clip.samples.size()) + " of " +
            std::to_string(announced) + " samples)";
    return false;
  }
  return true;
}

bool readByKind(const std::string& path, AudioClip& clip, std::string& error) {
  switch (kindOf(path)) {
    case FileKind::kUnreadable:
      error = "cannot read the file";
      return false;
    case FileKind::kWave:
      return readWave(path, clip, error);
    case FileKind::kMp3:
      return readMp3(path, clip, error);
    case FileKind::kOther:
      break;
  }
  error = "neither a WAVE nor an MP3 file";
  return false;
}

}  // namespace

bool readAudioFile(const std::string& path, AudioClip& clip, std::string& error) {
  if (readByKind(path, clip, error)) {
    return true;
  }
  error += ": " + path;
  return false;
}

}  // namespace libwebrtc
