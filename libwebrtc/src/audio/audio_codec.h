#ifndef LIBWEBRTC_SRC_AUDIO_AUDIO_CODEC_H_
#define LIBWEBRTC_SRC_AUDIO_AUDIO_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace libwebrtc {

// Encodes mono 16-bit frames into RTP payloads. Owned and used by one
// thread (the worker thread of the call that sends).
class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  // The rate of the samples it takes.
  virtual int sampleRate() const = 0;
  // The rate of the RTP timestamps of its payloads.
  virtual int rtpClockRate() const = 0;
  // Encodes `count` samples (one frame) into `payload`; the payload's size,
  // or 0 when the encoder refused the frame.
  virtual size_t encode(const int16_t* samples, size_t count, uint8_t* payload,
                        size_t capacity) = 0;
};

// Decodes RTP payloads into mono 16-bit samples at sampleRate(). Owned and
// used by one thread (the worker thread of the call that receives).
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual int sampleRate() const = 0;
  virtual int rtpClockRate() const = 0;
  // Decodes one payload into `samples`; the number of samples written, or
  // -1 for a payload the decoder cannot read.
  virtual int decode(const uint8_t* payload, size_t size, int16_t* samples, size_t capacity) = 0;
  // Fills `count` samples in for a lost stretch of audio.
  virtual void conceal(int16_t* samples, size_t count) = 0;
  // The samples a payload holds, or -1 for a payload the decoder cannot read.
  virtual int samplesIn(const uint8_t* payload, size_t size) const = 0;
};

// The encoders and decoders of the audio codecs the engine speaks: "opus"
// (48000 Hz), "PCMU" and "PCMA" (8000 Hz). Null for any other name.
std::unique_ptr<AudioEncoder> createAudioEncoder(const std::string& name, int bitrate_bps);
std::unique_ptr<AudioDecoder> createAudioDecoder(const std::string& name);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_AUDIO_CODEC_H_
