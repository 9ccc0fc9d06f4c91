#ifndef LIBWEBRTC_SRC_AUDIO_OPUS_CODEC_H_
#define LIBWEBRTC_SRC_AUDIO_OPUS_CODEC_H_

#include <memory>

#include "audio/audio_codec.h"

struct OpusEncoder;
struct OpusDecoder;

namespace libwebrtc {

// Opus (RFC 6716, RTP payload RFC 7587) in mono at 48000 Hz for speech.
class OpusAudioEncoder : public AudioEncoder {
 public:
  // Null when libopus refuses the set-up.
  static std::unique_ptr<OpusAudioEncoder> create(int bitrate_bps);
  ~OpusAudioEncoder() override;

  int sampleRate() const override { return 48000; }
  int rtpClockRate() const override { return 48000; }
  size_t encode(const int16_t* samples, size_t count, uint8_t* payload, size_t capacity) override;

 private:
  explicit OpusAudioEncoder(OpusEncoder* encoder) : encoder_(encoder) {}

  OpusEncoder* const encoder_;  // owned
};

class OpusAudioDecoder : public AudioDecoder {
 public:
  static std::unique_ptr<OpusAudioDecoder> create();
  ~OpusAudioDecoder() override;

  int sampleRate() const override { return 48000; }
  int rtpClockRate() const override { return 48000; }
  int decode(const uint8_t* payload, size_t size, int16_t* samples, size_t capacity) override;
  // Opus's own loss concealment, which continues the last decoded signal.
  void conceal(int16_t* samples, size_t count) override;
  int samplesIn(const uint8_t* payload, size_t size) const override;

 private:
  explicit OpusAudioDecoder(OpusDecoder* decoder) : decoder_(decoder) {}

  OpusDecoder* const decoder_;  // owned
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_OPUS_CODEC_H_
