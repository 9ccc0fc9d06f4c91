#ifndef LIBWEBRTC_SRC_AUDIO_G711_H_
#define LIBWEBRTC_SRC_AUDIO_G711_H_

#include <cstdint>

#include "audio/audio_codec.h"

namespace libwebrtc {

// ITU-T G.711 companding, mu-law (PCMU) and A-law (PCMA).
uint8_t linearToUlaw(int16_t sample);
int16_t ulawToLinear(uint8_t code);
uint8_t linearToAlaw(int16_t sample);
int16_t alawToLinear(uint8_t code);

// One byte per sample at 8000 Hz.
class G711Encoder : public AudioEncoder {
 public:
  explicit G711Encoder(bool ulaw) : ulaw_(ulaw) {}

  int sampleRate() const override { return 8000; }
  int rtpClockRate() const override { return 8000; }
  size_t encode(const int16_t* samples, size_t count, uint8_t* payload, size_t capacity) override;

 private:
  const bool ulaw_;
};

class G711Decoder : public AudioDecoder {
 public:
  explicit G711Decoder(bool ulaw) : ulaw_(ulaw) {}

  int sampleRate() const override { return 8000; }
  int rtpClockRate() const override { return 8000; }
  int decode(const uint8_t* payload, size_t size, int16_t* samples, size_t capacity) override;
  // Repeats the last decoded sample faded out: a gap neither clicks nor
  // invents a tone.
  void conceal(int16_t* samples, size_t count) override;
  int samplesIn(const uint8_t* payload, size_t size) const override;

 private:
  const bool ulaw_;
  int16_t last_sample_ = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_G711_H_
