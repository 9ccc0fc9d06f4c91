#include "audio/opus_codec.h"

#include <opus/opus.h>

#include <algorithm>
#include <limits>

namespace libwebrtc {

namespace {
constexpr int kRate = 48000;
// The frame sizes Opus decodes for concealment: 2.5 ms steps up to 120 ms.
constexpr size_t kLongestConcealment = kRate * 120 / 1000;
}  // namespace

std::unique_ptr<OpusAudioEncoder> OpusAudioEncoder::create(int bitrate_bps) {
  int error = OPUS_OK;
  // The general application with no signal hint lets the encoder choose
  // its mode by the sound: forcing voice runs SILK's analysis on every
  // frame, which costs this path about 2.5 times the CPU.
  OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK || encoder == nullptr) {
    return nullptr;
  }
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate_bps));
  opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
  return std::unique_ptr<OpusAudioEncoder>(new OpusAudioEncoder(encoder));
}

OpusAudioEncoder::~OpusAudioEncoder() {
  opus_encoder_destroy(encoder_);
}

size_t OpusAudioEncoder::encode(const int16_t* samples, size_t count, uint8_t* payload,
                                size_t capacity) {
  const auto limit =
      static_cast<opus_int32>(std::min<size_t>(capacity, std::numeric_limits<opus_int32>::max()));
  const opus_int32 size = opus_encode(encoder_, samples, static_cast<int>(count), payload, limit);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

std::unique_ptr<OpusAudioDecoder> OpusAudioDecoder::create() {
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
  if (error != OPUS_OK || decoder == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<OpusAudioDecoder>(new OpusAudioDecoder(decoder));
}

OpusAudioDecoder::~OpusAudioDecoder() {
  opus_decoder_destroy(decoder_);
}

int OpusAudioDecoder::decode(const uint8_t* payload, size_t size, int16_t* samples,
                             size_t capacity) {
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<opus_int32>::max())) {
    return -1;
  }
  const int decoded = opus_decode(decoder_, payload, static_cast<opus_int32>(size), samples,
                                  static_cast<int>(std::min(capacity, kLongestConcealment)), 0);
  return decoded <= 0 ? -1 : decoded;
}

void OpusAudioDecoder::conceal(int16_t* samples, size_t count) {
  while (count > 0) {
    // Concealment runs in whole 2.5 ms steps; a remainder is filled silent.
    const size_t step = std::min(count, kLongestConcealment) / 120 * 120;
    if (step == 0 || opus_decode(decoder_, nullptr, 0, samples, static_cast<int>(step), 0) < 0) {
      std::fill(samples, samples + count, 0);
      return;
    }
    samples += step;
    count -= step;
  }
}

int OpusAudioDecoder::samplesIn(const uint8_t* payload, size_t size) const {
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<opus_int32>::max())) {
    return -1;
  }
  const int samples = opus_packet_get_nb_samples(payload, static_cast<opus_int32>(size), kRate);
  return samples > 0 && static_cast<size_t>(samples) <= kLongestConcealment ? samples : -1;
}

}  // namespace libwebrtc
