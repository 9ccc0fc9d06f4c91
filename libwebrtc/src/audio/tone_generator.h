#ifndef LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_
#define LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libwebrtc {

// Generates the tones the audio player plays: the DTMF digits (events 0-15:
// 0-9, * 10, # 11, A-D 12-15) and the call-progress tones (16 busy,
// 17 congestion, 18 dial, 19 ring, 20 error, 21 hold, 22 call waiting),
// each in its cadence, repeated. Used by one thread at a time.
class ToneGenerator {
 public:
  // False for a tone number outside 0-22.
  static bool isTone(int tone);

  ToneGenerator(int tone, int sample_rate);

  // Appends the next `count` samples.
  void generate(size_t count, std::vector<int16_t>& output);

 private:
  struct Segment {
    double low_hz;
    double high_hz;
    int duration_ms;  // 0: lasts for ever
  };

  void advanceSegment();

  const int sample_rate_;
  std::vector<Segment> cadence_;
  size_t segment_ = 0;
  int64_t segment_samples_left_ = 0;  // < 0: the segment never ends
  double low_phase_ = 0.0;
  double high_phase_ = 0.0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_
