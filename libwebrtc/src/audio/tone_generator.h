#ifndef LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_
#define LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libwebrtc {

// Generates the tones the audio player plays (RTCAudioPlayer::Tone): the
// DTMF keys 0-15 in keypad order (1 2 3 A, 4 5 6 B, 7 8 9 C, * 0 # D) and
// the call-progress tones 17-24, each in its cadence. Every tone repeats
// its cadence, except backspace (21), a single short beep after which it
// is done. Used by one thread at a time.
class ToneGenerator {
 public:
  // False for 16 (no tone has it) and for numbers outside 0-24.
  static bool isTone(int tone);

  // `tone` must pass isTone.
  ToneGenerator(int tone, int sample_rate);

  // Appends the next `count` samples (silence once done).
  void generate(size_t count, std::vector<int16_t>& output);
  // A tone that does not repeat has played out.
  bool done() const { return done_; }

 private:
  struct Segment {
    double low_hz;
    double high_hz;
    int duration_ms;  // 0: lasts for ever
  };

  void advanceSegment();
  void startSegment(size_t index);

  const int sample_rate_;
  std::vector<Segment> cadence_;
  bool repeats_ = true;
  double amplitude_;
  size_t segment_ = 0;
  int64_t segment_samples_left_ = 0;  // < 0: the segment never ends
  bool done_ = false;
  double low_phase_ = 0.0;
  double high_phase_ = 0.0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_TONE_GENERATOR_H_
